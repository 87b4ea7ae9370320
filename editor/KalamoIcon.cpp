/*
 * Draws the window icon in code, pixel by pixel. kalamoIconImage paints on a Canvas, an indexed
 * image whose colour table holds the 16 palette colours plus one transparent entry, and kalamoIcon
 * wraps the result for Qt. Later strokes overwrite earlier ones, so the order of the drawing calls
 * is part of the picture.
 */
#include "editor/KalamoIcon.h"

#include <QPixmap>

namespace {

// The 16-colour palette, in its usual order.
enum Colour : uchar {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,
    Grey,
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White,
};

// Entries stand in the order of the Colour enumerators, which serve as indices: Navy is 4, and
// entry 4 is qRgb(0, 0, 128).
const QRgb palette16[16] = {
    qRgb(0, 0, 0),
    qRgb(128, 0, 0),
    qRgb(0, 128, 0),
    qRgb(128, 128, 0),
    qRgb(0, 0, 128),
    qRgb(128, 0, 128),
    qRgb(0, 128, 128),
    qRgb(192, 192, 192),
    qRgb(128, 128, 128),
    qRgb(255, 0, 0),
    qRgb(0, 255, 0),
    qRgb(255, 255, 0),
    qRgb(0, 0, 255),
    qRgb(255, 0, 255),
    qRgb(0, 255, 255),
    qRgb(255, 255, 255),
};

// Index 16 is the transparent background, outside the 16 drawing colours.
constexpr uchar Clear = 16;

class Canvas {
public:
    Canvas()
        : m_image(32, 32, QImage::Format_Indexed8)
    {
        QList<QRgb> table(palette16, palette16 + 16);
        table.append(qRgba(0, 0, 0, 0));
        m_image.setColorTable(table);
        m_image.fill(Clear);
    }

    void pixel(int x, int y, uchar c)
    {
        if (x >= 0 && x < 32 && y >= 0 && y < 32)
            m_image.setPixel(x, y, c);
    }
    // Both corners are inclusive, and a range that runs backwards draws nothing. The fold loop
    // counts on that: its first silver run goes from 21 to 20.
    void fill(int x0, int y0, int x1, int y1, uchar c)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                pixel(x, y, c);
    }
    void hline(int x0, int x1, int y, uchar c) { fill(x0, y, x1, y, c); }
    void vline(int x, int y0, int y1, uchar c) { fill(x, y0, x, y1, c); }

    QImage image() const { return m_image; }

private:
    QImage m_image;
};

} // namespace

QImage kalamoIconImage()
{
    Canvas c;

    // The page, with its top right corner folded.
    c.fill(4, 2, 21, 29, White);
    c.hline(4, 20, 1, Black);
    c.vline(3, 1, 30, Black);
    c.hline(3, 26, 30, Black);
    c.vline(26, 7, 30, Black);
    // Each step's clear run starts on the pixel where the next step puts its black edge, so i must
    // rise: step 0 clears (22, 2) and step 1 blackens it.
    for (int i = 0; i < 6; ++i) {
        c.pixel(21 + i, 1 + i, Black);
        c.fill(21, 2 + i, 20 + i, 2 + i, Silver);
        c.fill(22 + i, 2 + i, 25, 2 + i, Clear);
    }
    c.fill(4, 8, 25, 29, White);
    c.fill(22, 2, 22, 7, White);
    c.vline(21, 1, 7, Black);
    c.hline(21, 26, 7, Black);
    c.fill(4, 2, 20, 7, White);

    // Source lines: a keyword, a name, a comment, a string.
    c.hline(6, 10, 5, Navy);
    c.hline(12, 18, 5, Black);
    c.hline(8, 12, 9, Navy);
    c.hline(14, 22, 9, Black);
    c.hline(8, 20, 13, Teal);
    c.hline(6, 10, 17, Navy);
    c.hline(12, 15, 17, Maroon);
    c.hline(8, 13, 21, Black);
    c.hline(15, 19, 21, Red);
    c.hline(6, 9, 25, Navy);

    // The reed pen, from the lower left towards the upper right, its nib
    // resting on the page.
    for (int i = 0; i < 17; ++i) {
        const int x = 13 + i, y = 27 - i;
        c.pixel(x, y - 1, Olive);
        c.pixel(x, y, Yellow);
        c.pixel(x + 1, y, Olive);
        c.pixel(x + 1, y + 1, Black);
    }
    c.pixel(12, 28, Black);
    c.pixel(13, 28, Grey);
    c.pixel(12, 27, Grey);
    // Joints of the reed.
    c.pixel(19, 21, Maroon);
    c.pixel(20, 21, Maroon);
    c.pixel(24, 16, Maroon);
    c.pixel(25, 16, Maroon);

    return c.image();
}

QIcon kalamoIcon()
{
    // QPixmap needs a running QGuiApplication, so this cannot serve a static initialiser;
    // kalamoIconImage can.
    return QIcon(QPixmap::fromImage(kalamoIconImage()));
}
