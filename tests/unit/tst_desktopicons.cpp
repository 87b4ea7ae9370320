// The desktop's icons, as the build draws them from the window's icon: one
// per size of the icon theme, each the window's icon at that size. Whole
// multiples of its grid are exact enlargements; any other size may blend
// only the pixels under each of its own, so a pixel over one colour of the
// icon is exactly that colour, nothing is blurred past its neighbours and
// nothing moves.

#include "editor/KalamoIcon.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <array>

namespace {

using Channels = std::array<int, 4>;

// Premultiplied, so that the colour of a clear pixel does not count.
Channels channels(QRgb p)
{
    const QRgb q = qPremultiply(p);
    return {qAlpha(q), qRed(q), qGreen(q), qBlue(q)};
}

QString iconPath(int size)
{
    return QStringLiteral(KALAMO_BINARY_DIR "/data/icons/hicolor/%1x%1/apps/kalamo.png").arg(size);
}

} // namespace

class DesktopIconsTest : public QObject {
    Q_OBJECT

private slots:
    void drawnFromTheWindowIcon_data();
    void drawnFromTheWindowIcon();
};

void DesktopIconsTest::drawnFromTheWindowIcon_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void DesktopIconsTest::drawnFromTheWindowIcon()
{
    QFETCH(int, size);
    const QString path = iconPath(size);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QImage icon;
    QVERIFY(icon.load(path, "PNG"));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    icon = icon.convertToFormat(QImage::Format_ARGB32);

    const QImage grid = kalamoIconImage().convertToFormat(QImage::Format_ARGB32);
    const int n = grid.width();
    QCOMPARE(grid.height(), n);

    if (size % n == 0) {
        QCOMPARE(icon, grid.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return;
    }

    Channels iconSum {}, gridSum {};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The grid cells this pixel covers, wholly or in part.
            const int x0 = x * n / size, x1 = ((x + 1) * n + size - 1) / size;
            const int y0 = y * n / size, y1 = ((y + 1) * n + size - 1) / size;
            Channels low, high;
            low.fill(255);
            high.fill(0);
            for (int gy = y0; gy < y1; ++gy) {
                for (int gx = x0; gx < x1; ++gx) {
                    const Channels c = channels(grid.pixel(gx, gy));
                    for (std::size_t i = 0; i < 4; ++i) {
                        low[i] = std::min(low[i], c[i]);
                        high[i] = std::max(high[i], c[i]);
                    }
                }
            }
            const Channels got = channels(icon.pixel(x, y));
            for (std::size_t i = 0; i < 4; ++i) {
                // Un- and re-premultiplying through the PNG's straight alpha
                // may move a channel by one.
                QVERIFY2(got[i] >= low[i] - 1 && got[i] <= high[i] + 1,
                    qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4 outside %5..%6")
                                   .arg(x)
                                   .arg(y)
                                   .arg(i)
                                   .arg(got[i])
                                   .arg(low[i])
                                   .arg(high[i])));
                iconSum[i] += got[i];
            }
        }
    }
    // Blending keeps the icon's overall colour and coverage.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Channels c = channels(grid.pixel(x, y));
            for (std::size_t i = 0; i < 4; ++i)
                gridSum[i] += c[i];
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const double iconMean = double(iconSum[i]) / (size * size);
        const double gridMean = double(gridSum[i]) / (n * n);
        QVERIFY2(qAbs(iconMean - gridMean) < 1.0,
            qPrintable(QStringLiteral("channel %1: mean %2, the window icon's %3")
                           .arg(i)
                           .arg(iconMean)
                           .arg(gridMean)));
    }
}

QTEST_GUILESS_MAIN(DesktopIconsTest)
#include "tst_desktopicons.moc"
