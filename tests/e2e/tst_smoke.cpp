// The built program on a real X display: it shows one window, titled
// "Kalamo", and ends with status 0 when that window is closed.

#include "support/XSession.h"

#include <QTest>

using namespace e2e;

class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithOneWindowAndEndsCleanly_data();
    void startsWithOneWindowAndEndsCleanly();
};

void SmokeTest::startsWithOneWindowAndEndsCleanly_data()
{
    QTest::addColumn<int>("wmIndex");
    QTest::addRow("bare server") << int(WindowManager::None);
    QTest::addRow("with a window manager") << int(WindowManager::Openbox);
}

void SmokeTest::startsWithOneWindowAndEndsCleanly()
{
    QFETCH(int, wmIndex);
    const auto wm = WindowManager(wmIndex);
    if (const QStringList missing = XSession::missingTools(wm); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    XSession x;
    QVERIFY2(x.start(wm), qPrintable(x.error()));

    KalamoProcess kalamo(x);
    kalamo.start();
    const QStringList windows = x.waitForWindows(kalamo.pid());
    QVERIFY2(!windows.isEmpty(), qPrintable(kalamo.output()));
    // Give a late second window the chance to show before counting.
    QTest::qWait(300);
    const QStringList all = x.windowsOf(kalamo.pid());
    QCOMPARE(all.size(), 1);
    QCOMPARE(x.windowName(all.first()), QStringLiteral("Kalamo"));

    // Alt+F4 typed into the window: the window manager's close, or without
    // one the program's own Exit shortcut.
    QCOMPARE(x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), all.first()}), 0);
    QCOMPARE(
        x.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")}), 0);
    QVERIFY2(kalamo.waitForExit(), "kalamo did not end after Alt+F4");
    QCOMPARE(kalamo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kalamo.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SmokeTest)
#include "tst_smoke.moc"
