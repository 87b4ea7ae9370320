// The window opens where it was last closed, under a real window manager
// (openbox): the size and place it was closed at, maximised when it was
// closed maximised (and restored, then, to the size and place it had
// before), and centred, at its last size, when no screen shows the place
// any more. Each session has a settings folder of its own, empty at first.

#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace e2e;

namespace {

constexpr int kWindowTimeoutMs = 15000;

} // namespace

class WindowReopensTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void windowOpensAsItWasClosed();
    void placeNoScreenShowsIsCentred();

private:
    // The window's outer rectangle once the window manager has framed it
    // and it has stopped moving; an empty one when that does not happen.
    QRect settledOuter(const QString& window) const;
    bool maximized(const QString& window) const;
    // Double-clicks the title bar, openbox's maximise and restore.
    void doubleClickTitle(const QString& window) const;
    // Closes the window with Alt+F4 and waits for the program to end.
    bool closeWithAltF4(KalamoProcess& kalamo, const QString& window) const;

    std::unique_ptr<XSession> m_x;
};

void WindowReopensTest::init()
{
    if (const QStringList missing = XSession::missingTools(WindowManager::Openbox); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    m_x = std::make_unique<XSession>();
    QVERIFY2(m_x->start(WindowManager::Openbox), qPrintable(m_x->error()));
}

QRect WindowReopensTest::settledOuter(const QString& window) const
{
    QRect last;
    int steady = 0;
    for (QDeadlineTimer deadline(kWindowTimeoutMs); !deadline.hasExpired(); QTest::qWait(50)) {
        const QMargins frame = m_x->frameExtents(window);
        if (frame.isNull())
            continue;
        const QRect outer = m_x->clientGeometry(window).marginsAdded(frame);
        steady = outer == last ? steady + 1 : 0;
        last = outer;
        // The program places a newly framed window for a moment itself.
        if (steady >= 10)
            return outer;
    }
    return {};
}

bool WindowReopensTest::maximized(const QString& window) const
{
    const QString state
        = m_x->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

void WindowReopensTest::doubleClickTitle(const QString& window) const
{
    const QMargins frame = m_x->frameExtents(window);
    const QRect outer = m_x->clientGeometry(window).marginsAdded(frame);
    QCOMPARE(m_x->xdotool({QStringLiteral("mousemove"), QString::number(outer.center().x()),
                 QString::number(outer.top() + frame.top() / 2), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                 QStringLiteral("80"), QStringLiteral("1")}),
        0);
}

bool WindowReopensTest::closeWithAltF4(KalamoProcess& kalamo, const QString& window) const
{
    if (m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) != 0
        || m_x->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")})
            != 0)
        return false;
    return kalamo.waitForExit() && kalamo.exitStatus() == QProcess::NormalExit && kalamo.exitCode() == 0;
}

void WindowReopensTest::windowOpensAsItWasClosed()
{
    // The first start: designed, centred on the 1024 x 768 screen.
    QRect moved;
    {
        KalamoProcess kalamo(*m_x);
        kalamo.start();
        const QStringList windows = m_x->waitForWindows(kalamo.pid());
        QVERIFY2(!windows.isEmpty(), qPrintable(kalamo.output()));
        const QRect first = settledOuter(windows.first());
        QVERIFY(first.isValid());
        QVERIFY2(qAbs(first.center().x() - 511) <= 1 && qAbs(first.center().y() - 383) <= 1,
            qPrintable(QStringLiteral("%1,%2").arg(first.center().x()).arg(first.center().y())));

        // Made larger and moved by the user, then closed.
        QCOMPARE(m_x->xdotool({QStringLiteral("windowsize"), windows.first(), QStringLiteral("600"),
                     QStringLiteral("450"), QStringLiteral("windowmove"), windows.first(),
                     QStringLiteral("40"), QStringLiteral("60")}),
            0);
        QTRY_COMPARE_WITH_TIMEOUT(m_x->clientGeometry(windows.first()), QRect(40, 60, 600, 450), 5000);
        moved = settledOuter(windows.first());
        QVERIFY(closeWithAltF4(kalamo, windows.first()));
    }
    QVERIFY(QFile::exists(m_x->configDir() + QStringLiteral("/kalamo/window.ini")));

    // Opens there again; maximised, then closed.
    {
        KalamoProcess kalamo(*m_x);
        kalamo.start();
        const QStringList windows = m_x->waitForWindows(kalamo.pid());
        QVERIFY2(!windows.isEmpty(), qPrintable(kalamo.output()));
        QCOMPARE(settledOuter(windows.first()), moved);
        QCOMPARE(m_x->clientGeometry(windows.first()), QRect(40, 60, 600, 450));
        doubleClickTitle(windows.first());
        QTRY_VERIFY_WITH_TIMEOUT(maximized(windows.first()), 5000);
        QVERIFY(closeWithAltF4(kalamo, windows.first()));
    }

    // Opens maximised; restored, it has the size and place of before.
    {
        KalamoProcess kalamo(*m_x);
        kalamo.start();
        const QStringList windows = m_x->waitForWindows(kalamo.pid());
        QVERIFY2(!windows.isEmpty(), qPrintable(kalamo.output()));
        QTRY_VERIFY_WITH_TIMEOUT(maximized(windows.first()), 5000);
        QVERIFY(settledOuter(windows.first()).isValid());
        doubleClickTitle(windows.first());
        QTRY_VERIFY_WITH_TIMEOUT(!maximized(windows.first()), 5000);
        QCOMPARE(settledOuter(windows.first()), moved);
        QVERIFY(closeWithAltF4(kalamo, windows.first()));
    }
}

void WindowReopensTest::placeNoScreenShowsIsCentred()
{
    // Closed on a screen to the right that is gone now.
    QVERIFY(QDir().mkpath(m_x->configDir() + QStringLiteral("/kalamo")));
    QFile file(m_x->configDir() + QStringLiteral("/kalamo/window.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Window]\nLeft=1500\nTop=100\nWidth=700\nHeight=500\nMaximized=false\n");
    file.close();

    KalamoProcess kalamo(*m_x);
    kalamo.start();
    const QStringList windows = m_x->waitForWindows(kalamo.pid());
    QVERIFY2(!windows.isEmpty(), qPrintable(kalamo.output()));
    const QRect outer = settledOuter(windows.first());
    QCOMPARE(outer.size(), QSize(700, 500));
    QVERIFY2(qAbs(outer.center().x() - 511) <= 1 && qAbs(outer.center().y() - 383) <= 1,
        qPrintable(QStringLiteral("%1,%2").arg(outer.center().x()).arg(outer.center().y())));
    QVERIFY(closeWithAltF4(kalamo, windows.first()));
}

QTEST_GUILESS_MAIN(WindowReopensTest)
#include "tst_windowreopens.moc"
