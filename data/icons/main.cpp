// kalamo_icons DIR SIZE...
//
// Writes the window's icon as DIR/NxN/apps/kalamo.png for each size N, the
// layout of an icon theme's folder. Run by the build, so that the desktop's
// icons can never drift from the one the window shows.
//
// The icon is pixel art on a 32 x 32 grid. Each output pixel is the average
// of the grid area it covers (premultiplied, so that clear pixels add no
// colour): multiples of 32 come out as crisp enlargements, 16 as exact 2 x 2
// averages, and sizes in between as the nearest honest blend, where a
// smoothing scaler would blur the lines and a nearest-pixel one would drop
// some of them.

#include "editor/KalamoIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

QImage scaled(const QImage& source, int size)
{
    const QImage grid = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int n = grid.width();
    // In units of 1 / (n * size): a grid cell spans `size`, an output pixel `n`.
    auto overlap = [&](int cell, int pixel) {
        const int from = std::max(cell * size, pixel * n);
        const int to = std::min((cell + 1) * size, (pixel + 1) * n);
        return std::max(0, to - from);
    };
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::array<long, 4> sum {};
            for (int gy = y * n / size; gy < n && gy * size < (y + 1) * n; ++gy) {
                const int wy = overlap(gy, y);
                for (int gx = x * n / size; gx < n && gx * size < (x + 1) * n; ++gx) {
                    const long w = long(wy) * overlap(gx, x);
                    const QRgb p = grid.pixel(gx, gy);
                    sum[0] += w * qAlpha(p);
                    sum[1] += w * qRed(p);
                    sum[2] += w * qGreen(p);
                    sum[3] += w * qBlue(p);
                }
            }
            const long area = long(n) * n;
            auto channel = [&](int i) { return int((sum[std::size_t(i)] + area / 2) / area); };
            out.setPixel(x, y, qRgba(channel(1), channel(2), channel(3), channel(0)));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: kalamo_icons DIR SIZE...\n", stderr);
        return 2;
    }
    const QImage icon = kalamoIconImage();
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "kalamo_icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString path = folder + QStringLiteral("/kalamo.png");
        if (!QDir().mkpath(folder) || !scaled(icon, size).save(path, "PNG")) {
            std::fprintf(stderr, "kalamo_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
