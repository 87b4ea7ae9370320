#include "platform/dialogs/TFont.h"

#include <cmath>

#include <QStringList>

namespace {

constexpr int StoredPixelsPerInch = 96;

// The program's faces are Windows faces that a Linux desktop does not have.
// Left to the font configuration, "MS Sans Serif" becomes whatever sans
// serif a machine happens to prefer, so that the window, plain-text pages
// and printouts look and measure differently from one machine to the next.
// It is drawn in the metric-compatible faces instead, as "Courier New"
// already is by the system's own aliases. "MS SansSerif" is how the
// highlighter's RTF names it.
void substituteWindowsFaces()
{
    static const bool done = [] {
        const QStringList sansSerif
            = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")};
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sansSerif);
        QFont::insertSubstitutions(QStringLiteral("MS SansSerif"), sansSerif);
        return true;
    }();
    (void)done;
}

} // namespace

int TFont::Size() const
{
    return int(std::lround(-Height * 72.0 / StoredPixelsPerInch));
}

void TFont::setSize(int points)
{
    Height = -int(std::lround(points * double(StoredPixelsPerInch) / 72.0));
}

QFont TFont::toQFont() const
{
    substituteWindowsFaces();
    QFont font(Name);
    if (Height < 0)
        font.setPointSizeF(-Height * 72.0 / StoredPixelsPerInch);
    else if (Height > 0)
        font.setPixelSize(Height);
    font.setBold(Style.contains(fsBold));
    font.setItalic(Style.contains(fsItalic));
    font.setUnderline(Style.contains(fsUnderline));
    font.setStrikeOut(Style.contains(fsStrikeOut));
    if (Pitch == fpFixed)
        font.setFixedPitch(true);
    return font;
}

TFont TFont::fromQFont(const QFont& font, const QColor& color)
{
    TFont result;
    result.Name = font.family();
    if (font.pointSizeF() > 0)
        result.Height = -int(std::lround(font.pointSizeF() * StoredPixelsPerInch / 72.0));
    else
        result.Height = font.pixelSize();
    result.Color = color;
    if (font.bold())
        result.Style += fsBold;
    if (font.italic())
        result.Style += fsItalic;
    if (font.underline())
        result.Style += fsUnderline;
    if (font.strikeOut())
        result.Style += fsStrikeOut;
    result.Pitch = font.fixedPitch() ? fpFixed : fpDefault;
    return result;
}
