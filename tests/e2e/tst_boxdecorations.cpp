// The program's boxes under a real window manager (openbox): a box has a
// dialog's decorations only (title and close, no minimise or maximise),
// cannot be maximised, and belongs to the main window, so that minimising
// that window takes the box along and bringing it back brings the box too,
// instead of leaving the window shut out by a box nobody sees. Whichever way
// the box comes: at start-up, or for a file handed over by a second start,
// to a window that is shown or minimised.

#include "support/KalamoState.h"
#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace e2e;

namespace {

// How the file reaches the program.
enum class Road { StartUp, HandOver, HandOverWhileMinimised };

// Bounds for what a slow machine may take; every wait polls.
constexpr int kWindowTimeoutMs = 15000;

} // namespace

Q_DECLARE_METATYPE(Road)

class BoxDecorationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesHaveADialogsDecorations_data();
    void boxesHaveADialogsDecorations();

private:
    QString property(const QString& window, const char* name) const;
    bool activate(const QString& window) const;

    XSession m_x;
    QTemporaryDir m_files;
};

void BoxDecorationsTest::initTestCase()
{
    if (const QStringList missing = XSession::missingTools(WindowManager::Openbox); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    QVERIFY2(m_x.start(WindowManager::Openbox), qPrintable(m_x.error()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_x.runtimeDir()));
    qputenv("KALAMO_TEST_HOOKS", "1");
}

QString BoxDecorationsTest::property(const QString& window, const char* name) const
{
    return m_x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QString::fromLatin1(name)});
}

// Asks the window manager to activate the window until it is the active
// one. A single "windowactivate --sync" waits inside xdotool, without a
// bound of its own, for an activation that the manager may have given to
// another window of the program on the way (the main window, as it comes
// back), and is then only ended by the tool's time-out.
bool BoxDecorationsTest::activate(const QString& window) const
{
    const QDeadlineTimer deadline(kWindowTimeoutMs);
    do {
        m_x.xdotool({QStringLiteral("windowactivate"), window});
        QStringList active;
        if (m_x.xdotool({QStringLiteral("getactivewindow")}, &active) == 0 && active.value(0) == window)
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

void BoxDecorationsTest::boxesHaveADialogsDecorations_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");

    const QString missing = m_files.filePath(QStringLiteral("gone.pas"));
    // A string broken across a line: shown uncoloured, and the
    // highlighter's error reported in the application's error box.
    const QString broken = m_files.filePath(QStringLiteral("Broken.pas"));
    QFile source(broken);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("unit Broken;\r\nconst S = 'broken\r\n  across';\r\nend.\r\n");
    source.close();

    // A missing file is a message box of the program's own; a file that
    // cannot be read or highlighted ends in the application's error box.
    QTest::addRow("missing file at start-up") << Road::StartUp << missing << "Zbiór";
    QString unreadable;
    if (::geteuid() == 0) {
        if (QFileInfo(QStringLiteral("/sys/bus/pci/rescan")).isFile())
            unreadable = QStringLiteral("/sys/bus/pci/rescan"); // write-only, even for root
    } else {
        unreadable = m_files.filePath(QStringLiteral("locked.txt"));
        QFile locked(unreadable);
        if (locked.open(QIODevice::WriteOnly))
            locked.write("secret");
        locked.close();
        QFile::setPermissions(unreadable, {});
    }
    if (!unreadable.isEmpty())
        QTest::addRow("unreadable file at start-up") << Road::StartUp << unreadable << "Error opening";
    QTest::addRow("highlighter error at start-up") << Road::StartUp << broken << "Error opening";
    QTest::addRow("highlighter error handed over") << Road::HandOver << broken << "Error opening";
    QTest::addRow("missing file handed over") << Road::HandOver << missing << "Zbiór";
    QTest::addRow("missing file handed to a minimised window")
        << Road::HandOverWhileMinimised << missing << "Zbiór";
}

void BoxDecorationsTest::boxesHaveADialogsDecorations()
{
    QFETCH(Road, road);
    QFETCH(QString, file);
    QFETCH(QString, box);
    const QString scratch = m_files.filePath(QStringLiteral("state"));

    KalamoProcess kalamo(m_x);
    kalamo.start(road == Road::StartUp ? QStringList {file} : QStringList {});
    const HWND window = waitForKalamoWindow(scratch, kWindowTimeoutMs);
    QVERIFY2(window, qPrintable(kalamo.output()));
    const QString mainId = QString::number(describeKalamo(window, scratch).windowId);

    // The second start waits for the running one to have taken the file,
    // which is once the box is answered.
    KalamoProcess second(m_x);
    if (road != Road::StartUp) {
        // Handed over only once the manager has the window.
        QTRY_VERIFY_WITH_TIMEOUT(
            property(mainId, "WM_STATE").contains(QLatin1String("Normal")), kWindowTimeoutMs);
        if (road == Road::HandOverWhileMinimised) {
            QCOMPARE(m_x.xdotool({QStringLiteral("windowminimize"), mainId}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(describeKalamo(window, scratch).minimized, kWindowTimeoutMs);
        }
        second.start({file});
    }
    QTRY_VERIFY_WITH_TIMEOUT(describeKalamo(window, scratch).modalId != 0, kWindowTimeoutMs);
    const KalamoState state = describeKalamo(window, scratch);
    QVERIFY2(state.modalText.startsWith(box), qPrintable(state.modalText));
    const QString id = QString::number(state.modalId);

    // _MOTIF_WM_HINTS = flags, functions, decorations, ...: what most window
    // managers go by.
    const QStringList motif = property(id, "_MOTIF_WM_HINTS")
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVERIFY2(motif.size() >= 3, qPrintable(motif.join(QLatin1Char(','))));
    bool ok = false;
    const uint functions = motif[1].trimmed().toUInt(&ok, 16);
    QVERIFY(ok);
    const uint decorations = motif[2].trimmed().toUInt(&ok, 16);
    QVERIFY(ok);
    enum { FunctionAll = 0x1, FunctionMinimise = 0x8, FunctionMaximise = 0x10, FunctionClose = 0x20 };
    enum { DecorationAll = 0x1, DecorationTitle = 0x8, DecorationMinimise = 0x20, DecorationMaximise = 0x40 };
    QCOMPARE(
        functions & (FunctionAll | FunctionMinimise | FunctionMaximise | FunctionClose), uint(FunctionClose));
    QCOMPARE(decorations & (DecorationAll | DecorationTitle | DecorationMinimise | DecorationMaximise),
        uint(DecorationTitle));

    // What openbox lets the user do with it, once it has taken the box on:
    // it draws a minimise button exactly when the box may be minimised, and
    // hides the maximise button only along with that one.
    QString allowed;
    QTRY_VERIFY_WITH_TIMEOUT(
        (allowed = property(id, "_NET_WM_ALLOWED_ACTIONS")).contains(QLatin1String("_NET_WM_ACTION_CLOSE")),
        kWindowTimeoutMs);
    QVERIFY2(allowed.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(allowed));
    QVERIFY2(!allowed.contains(QLatin1String("_NET_WM_ACTION_MINIMIZE")), qPrintable(allowed));
    QVERIFY2(!allowed.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")), qPrintable(allowed));

    // The box belongs to the main window; openbox minimises the two together.
    const QString owner = property(id, "WM_TRANSIENT_FOR");
    QVERIFY2(
        owner.section(QLatin1Char('#'), 1).trimmed() == QStringLiteral("0x%1").arg(state.windowId, 0, 16),
        qPrintable(owner));
    QTRY_VERIFY_WITH_TIMEOUT(!describeKalamo(window, scratch).minimized, kWindowTimeoutMs);
    QCOMPARE(m_x.xdotool({QStringLiteral("windowminimize"), mainId}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(describeKalamo(window, scratch).minimized, kWindowTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(property(id, "WM_STATE").contains(QLatin1String("Iconic")), kWindowTimeoutMs);
    // Brought back, the two come back together, and the manager gives the
    // focus to the box (so the main window itself never becomes the active
    // one to wait for).
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), mainId}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!describeKalamo(window, scratch).minimized, kWindowTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(property(id, "WM_STATE").contains(QLatin1String("Normal")), kWindowTimeoutMs);

    QVERIFY(activate(id));
    QCOMPARE(m_x.xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(describeKalamo(window, scratch).modalId, 0ull, kWindowTimeoutMs);
    if (road != Road::StartUp) {
        // (A missing file is reported after the hand-over has returned.)
        QVERIFY2(second.process().state() == QProcess::NotRunning || second.waitForExit(kWindowTimeoutMs),
            qPrintable(second.output()));
        QCOMPARE(second.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(BoxDecorationsTest)
#include "tst_boxdecorations.moc"
