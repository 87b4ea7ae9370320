// The built program on a real X display: it shows one window, titled
// "Kalamo", and ends with status 0 when that window is closed.

#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QRect>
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
    QTest::addColumn<bool>("managerArrivesLate");
    QTest::addRow("bare server") << int(WindowManager::None) << false;
    QTest::addRow("with a window manager") << int(WindowManager::Openbox) << false;
    // A manager still starting takes over a window already shown, keeping
    // its client area where it was; the window must still end up centred.
    QTest::addRow("window manager arriving late") << int(WindowManager::Openbox) << true;
}

void SmokeTest::startsWithOneWindowAndEndsCleanly()
{
    QFETCH(int, wmIndex);
    QFETCH(bool, managerArrivesLate);
    const auto wm = WindowManager(wmIndex);
    if (const QStringList missing = XSession::missingTools(wm); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    XSession x;
    QVERIFY2(x.start(managerArrivesLate ? WindowManager::None : wm), qPrintable(x.error()));

    KalamoProcess kalamo(x);
    kalamo.start();
    const QStringList windows = x.waitForWindows(kalamo.pid());
    QVERIFY2(!windows.isEmpty(),
        qPrintable(QStringLiteral("no window; running: %1; output: %2")
                       .arg(kalamo.process().state() == QProcess::Running)
                       .arg(kalamo.output())));
    // Give a late second window the chance to show before counting.
    QTest::qWait(300);
    if (managerArrivesLate) {
        QVERIFY2(x.startWindowManager(), qPrintable(x.error()));
        // Taking the window over, the manager reparents it, which hides it
        // until its frame is mapped: counted once it has a frame and shows.
        QTRY_VERIFY(!x.frameExtents(windows.first()).isNull());
        QVERIFY(!x.waitForWindows(kalamo.pid()).isEmpty());
    }
    const QStringList all = x.windowsOf(kalamo.pid());
    QCOMPARE(all.size(), 1);
    QCOMPARE(x.windowName(all.first()), QStringLiteral("Kalamo"));

    // Centred on the 1024 x 768 screen, frame included, once placed.
    QRect outer;
    QMargins frame;
    bool centred = false;
    for (QDeadlineTimer deadline(5000); !centred && !deadline.hasExpired(); QTest::qWait(50)) {
        frame = x.frameExtents(all.first());
        outer = x.clientGeometry(all.first()).marginsAdded(frame);
        centred = qAbs(outer.center().x() - 511) <= 1 && qAbs(outer.center().y() - 383) <= 1;
    }
    QVERIFY2(centred,
        qPrintable(QStringLiteral("outer %1,%2 %3x%4, frame %5 %6 %7 %8")
                       .arg(outer.x())
                       .arg(outer.y())
                       .arg(outer.width())
                       .arg(outer.height())
                       .arg(frame.left())
                       .arg(frame.top())
                       .arg(frame.right())
                       .arg(frame.bottom())));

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
