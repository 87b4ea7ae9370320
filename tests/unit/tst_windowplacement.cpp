// The window's last placement: where it opens on the screens there are now,
// and the file it is kept in, which may be damaged or not a file at all.

#include "platform/application/WindowPlacement.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using Areas = QList<QRect>;

// Qt Test runs a slot with a matching _data slot once for each row that one adds, and the others
// once. The slots share no state: those that need files make a temporary folder of their own, so
// they can run alone or in any order.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void fitOnScreens_data();
    void fitOnScreens();
    void writtenPlacementReadsBack();
    void unusableFilesGiveNoPlacement_data();
    void unusableFilesGiveNoPlacement();
    void aFifoIsNotWaitedOn();
};

void WindowPlacementTest::fitOnScreens_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<Areas>("areas");
    QTest::addColumn<QRect>("opened");
    const QRect laptop(0, 0, 1024, 768);
    // A panel along the top, and a second screen to the right.
    const QRect belowPanel(0, 30, 1920, 1050);
    // Starts at x = 1920, just where belowPanel ends, so a frame can straddle the two without a
    // gap.
    const QRect right(1920, 0, 1280, 1024);

    QTest::addRow("on the screen") << QRect(40, 60, 600, 450) << Areas {laptop} << QRect(40, 60, 600, 450);
    // Of the title bar, 1024 - 900 = 124 pixels remain on the screen, enough to leave the frame
    // where it was.
    QTest::addRow("partly past the right edge, title bar in reach")
        << QRect(900, 100, 600, 450) << Areas {laptop} << QRect(900, 100, 600, 450);
    // Only 1024 - 990 = 34 pixels remain, so the frame is centred: (1024 - 600) / 2 = 212 and (768
    // - 450) / 2 = 159.
    QTest::addRow("title bar only a sliver on the screen")
        << QRect(990, 100, 600, 450) << Areas {laptop} << QRect(212, 159, 600, 450);
    QTest::addRow("title bar above the screen")
        << QRect(100, -100, 600, 450) << Areas {laptop} << QRect(212, 159, 600, 450);
    // The frame ends at y = 20, above the area's top at 30. Centring counts from that top: 30 +
    // (1050 - 20) / 2 = 545.
    QTest::addRow("title bar under the panel")
        << QRect(100, 0, 600, 20) << Areas {belowPanel} << QRect(660, 545, 600, 20);
    QTest::addRow("on a second screen still there")
        << QRect(2000, 100, 800, 600) << Areas {belowPanel, right} << QRect(2000, 100, 800, 600);
    QTest::addRow("on a second screen that is gone")
        << QRect(2000, 100, 800, 600) << Areas {belowPanel} << QRect(560, 255, 800, 600);
    QTest::addRow("larger than the screen it is on, shrunk onto it")
        << QRect(100, 50, 1900, 1200) << Areas {laptop} << QRect(0, 0, 1024, 768);
    // Only the height is cut, to 768; the width of 800 fits and is centred at (1024 - 800) / 2 =
    // 112.
    QTest::addRow("larger than the screen, nowhere shown")
        << QRect(5000, 50, 800, 1200) << Areas {laptop} << QRect(112, 0, 800, 768);
    // The left screen shows 220 x 980 pixels of the frame, the right one 1180 x 924, so the right
    // one is chosen and both sides are cut to its size.
    QTest::addRow("straddling two screens, on the one that shows more of it")
        << QRect(1700, 100, 1400, 1100) << Areas {belowPanel, right} << QRect(1920, 0, 1280, 1024);
}

void WindowPlacementTest::fitOnScreens()
{
    QFETCH(QRect, frame);
    QFETCH(Areas, areas);
    QFETCH(QRect, opened);
    // The :: is needed: inside the class the plain name means this slot, which hides the function
    // under test.
    QCOMPARE(::fitOnScreens(frame, areas), opened);
}

void WindowPlacementTest::writtenPlacementReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The settings folder need not exist yet.
    const QString file = dir.filePath(QStringLiteral("kalamo/window.ini"));
    const WindowPlacement normal {QRect(-20, 30, 640, 480), false};
    const WindowPlacement maximized {QRect(100, 200, 551, 429), true};
    // Both go to the same path, so the second pass also covers writing over an existing file.
    for (const WindowPlacement& written : {normal, maximized}) {
        QVERIFY(writeWindowPlacement(file, written));
        const std::optional<WindowPlacement> read = readWindowPlacement(file);
        // Ends the test here on an empty optional, before the lines below dereference it.
        QVERIFY(read);
        QCOMPARE(read->frame, written.frame);
        QCOMPARE(read->maximized, written.maximized);
    }

    // A folder that cannot be made is a failure, not a crash.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file stands where the path needs a folder, so creating the folders must fail.
    QVERIFY(!writeWindowPlacement(dir.filePath(QStringLiteral("file/kalamo/window.ini")), normal));
}

void WindowPlacementTest::unusableFilesGiveNoPlacement_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("a size missing") << QByteArray("[Window]\nLeft=1\nTop=2\nWidth=300\n");
    QTest::addRow("not a number") << QByteArray("[Window]\nLeft=1\nTop=2\nWidth=wide\nHeight=200\n");
    QTest::addRow("no width") << QByteArray("[Window]\nLeft=1\nTop=2\nWidth=0\nHeight=200\n");
    // The number still fits an int, so it is its range that must be refused, not its parsing.
    QTest::addRow("beyond any screen")
        << QByteArray("[Window]\nLeft=99999999\nTop=2\nWidth=300\nHeight=200\n");
    QTest::addRow("in another group") << QByteArray("[Other]\nLeft=1\nTop=2\nWidth=300\nHeight=200\n");
    // The length is given because the data holds NUL bytes, at which the constructor would
    // otherwise stop.
    QTest::addRow("binary") << QByteArray("\0\xff\x01[Window]\0Left=1", 18);
}

void WindowPlacementTest::unusableFilesGiveNoPlacement()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    // Closing flushes QFile's buffer, so the content is on file before it is read back by name.
    out.close();
    QVERIFY(!readWindowPlacement(file));
    QVERIFY(!readWindowPlacement(dir.filePath(QStringLiteral("missing.ini"))));
}

void WindowPlacementTest::aFifoIsNotWaitedOn()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("window.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No writer ever opens this FIFO, so a plain blocking open for reading would hang the test
    // here.
    QVERIFY(!readWindowPlacement(fifo));
    // This device never reports an end, so reading it until the end would not return.
    QVERIFY(!readWindowPlacement(QStringLiteral("/dev/zero")));
}

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
