// The program's boxes under a real window manager (openbox): a box asks for
// a dialog's decorations only (title and close, no minimise or maximise),
// cannot be maximised, and belongs to the main window, so that minimising
// it takes the main window along instead of leaving it shut out by a box
// nobody sees.

#include "support/KalamoState.h"
#include "support/XSession.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace e2e;

class BoxDecorationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesHaveADialogsDecorations_data();
    void boxesHaveADialogsDecorations();

private:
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

void BoxDecorationsTest::boxesHaveADialogsDecorations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");
    // A missing file is a message box of the program's own; a file that
    // cannot be read ends in the application's error box.
    QTest::addRow("message box") << m_files.filePath(QStringLiteral("gone.pas")) << "Zbiór";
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
        QTest::addRow("error box") << unreadable << "Error opening";
}

void BoxDecorationsTest::boxesHaveADialogsDecorations()
{
    QFETCH(QString, file);
    QFETCH(QString, box);
    KalamoProcess kalamo(m_x);
    kalamo.start({file});
    const QString scratch = m_files.filePath(QStringLiteral("state"));
    const HWND window = waitForKalamoWindow(scratch);
    QVERIFY2(window, qPrintable(kalamo.output()));
    QTRY_VERIFY(describeKalamo(window, scratch).modalId != 0);
    const KalamoState state = describeKalamo(window, scratch);
    QVERIFY2(state.modalText.startsWith(box), qPrintable(state.modalText));

    const QString id = QString::number(state.modalId);
    auto property = [&](const char* name) {
        return m_x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QString::fromLatin1(name)});
    };
    // _MOTIF_WM_HINTS = flags, functions, decorations, ...
    const QStringList motif = property("_MOTIF_WM_HINTS")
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

    // What the window manager lets the user do with it, once it has taken
    // the box on.
    QString allowed;
    QTRY_VERIFY(
        (allowed = property("_NET_WM_ALLOWED_ACTIONS")).contains(QLatin1String("_NET_WM_ACTION_CLOSE")));
    QVERIFY2(allowed.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(allowed));
    QVERIFY2(!allowed.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")), qPrintable(allowed));

    // The box belongs to the main window; openbox minimises the two together.
    const QString owner = property("WM_TRANSIENT_FOR");
    QVERIFY2(
        owner.section(QLatin1Char('#'), 1).trimmed() == QStringLiteral("0x%1").arg(state.windowId, 0, 16),
        qPrintable(owner));
    QCOMPARE(m_x.xdotool({QStringLiteral("windowminimize"), id}), 0);
    QTRY_VERIFY(describeKalamo(window, scratch).minimized);
    // Brought back (the manager then gives the focus to the box, so the
    // main window itself never becomes the active one to wait for).
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QString::number(state.windowId)}), 0);
    QTRY_VERIFY(!describeKalamo(window, scratch).minimized);
    QTRY_VERIFY(property("WM_STATE").contains(QLatin1String("Normal")));

    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}), 0);
    QCOMPARE(m_x.xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
    QTRY_COMPARE(describeKalamo(window, scratch).modalId, 0ull);
}

QTEST_GUILESS_MAIN(BoxDecorationsTest)
#include "tst_boxdecorations.moc"
