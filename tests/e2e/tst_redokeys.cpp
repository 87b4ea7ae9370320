// Redo on a real X display, under the desktop's plain X11 key scheme, where
// Qt's own redo key is Ctrl+Shift+Z alone: Ctrl+Y redoes as well. What the
// editor holds is read from the running program's caret position.

#include "support/KalamoState.h"
#include "support/XSession.h"

#include <QTemporaryDir>
#include <QTest>

using namespace e2e;

namespace {
enum { PositionPanel = 2 };
}

class RedoKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ctrlYRedoesAsCtrlShiftZDoes();

private:
    // The position panel as the program shows it now.
    QString position();
    bool press(const QString& key) const { return m_x.xdotool({QStringLiteral("key"), key}) == 0; }

    XSession m_x;
    QTemporaryDir m_files;
    std::unique_ptr<KalamoProcess> m_kalamo;
    HWND m_window = 0;
};

void RedoKeysTest::initTestCase()
{
    if (const QStringList missing = XSession::missingTools(WindowManager::Openbox); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    QVERIFY2(m_x.start(WindowManager::Openbox), qPrintable(m_x.error()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_x.runtimeDir()));
    qputenv("KALAMO_TEST_HOOKS", "1");
    // No desktop named: Qt takes its plain X11 keys, which know no Ctrl+Y.
    for (const char* name :
        {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    qputenv("QT_QPA_PLATFORMTHEME", "");
    m_kalamo = std::make_unique<KalamoProcess>(m_x);
    m_kalamo->start();
    m_window = waitForKalamoWindow(m_files.filePath(QStringLiteral("state")));
    QVERIFY2(m_window, qPrintable(m_kalamo->output()));
    const QString windowId
        = QString::number(describeKalamo(m_window, m_files.filePath(QStringLiteral("state"))).windowId);
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId}), 0);
}

QString RedoKeysTest::position()
{
    const KalamoState state = describeKalamo(m_window, m_files.filePath(QStringLiteral("state")));
    return state.status.value(PositionPanel, QStringLiteral("<no status>"));
}

void RedoKeysTest::ctrlYRedoesAsCtrlShiftZDoes()
{
    QVERIFY(press(QStringLiteral("ctrl+n")));
    QCOMPARE(m_x.xdotool({QStringLiteral("type"), QStringLiteral("abc")}), 0);
    QTRY_COMPARE(position(), QStringLiteral("3"));
    for (const QString& redo : {QStringLiteral("ctrl+y"), QStringLiteral("ctrl+shift+z")}) {
        QVERIFY(press(QStringLiteral("ctrl+z")));
        QTRY_COMPARE(position(), QStringLiteral("0"));
        QVERIFY(press(redo));
        QTRY_COMPARE_WITH_TIMEOUT(position(), QStringLiteral("3"), 3000);
    }
    // Nothing left to redo: the key types nothing either.
    QVERIFY(press(QStringLiteral("ctrl+y")));
    QTest::qWait(300);
    QCOMPARE(position(), QStringLiteral("3"));
}

QTEST_GUILESS_MAIN(RedoKeysTest)
#include "tst_redokeys.moc"
