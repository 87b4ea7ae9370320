#include "platform/richedit/TTextAttributes.h"

#include "platform/richedit/TRichEdit.h"
#include "platform/rtf/RtfCharFormat.h"

#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cmath>

namespace {

constexpr double StoredPixelsPerInch = 96.0;

rtfformat::Pitch rtfPitch(TFontPitch pitch)
{
    switch (pitch) {
    case fpFixed:
        return rtfformat::FixedPitch;
    case fpVariable:
        return rtfformat::VariablePitch;
    case fpDefault:
        break;
    }
    return rtfformat::DefaultPitch;
}

TFontPitch fontPitch(rtfformat::Pitch pitch)
{
    switch (pitch) {
    case rtfformat::FixedPitch:
        return fpFixed;
    case rtfformat::VariablePitch:
        return fpVariable;
    case rtfformat::DefaultPitch:
        break;
    }
    return fpDefault;
}

int heightOfPoints(double points)
{
    return -int(std::lround(points * StoredPixelsPerInch / 72.0));
}

double pointsOfHeight(int height)
{
    return std::abs(height) * 72.0 / StoredPixelsPerInch;
}

// What a run's format says, over the defaults for all it leaves open.
TFont fontOf(const QTextCharFormat& format, TFont font)
{
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.fontFamilies().toStringList();
        if (!families.isEmpty())
            font.Name = families.first();
    }
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        font.Height = heightOfPoints(format.fontPointSize());
    auto setStyle = [&](TFontStyle style, bool on) {
        if (on)
            font.Style += style;
        else
            font.Style -= style;
    };
    if (format.hasProperty(QTextFormat::FontWeight))
        setStyle(fsBold, format.fontWeight() >= QFont::Bold);
    if (format.hasProperty(QTextFormat::FontItalic))
        setStyle(fsItalic, format.fontItalic());
    if (format.hasProperty(QTextFormat::TextUnderlineStyle) || format.hasProperty(QTextFormat::FontUnderline))
        setStyle(fsUnderline, format.fontUnderline());
    if (format.hasProperty(QTextFormat::FontStrikeOut))
        setStyle(fsStrikeOut, format.fontStrikeOut());
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        font.Color = format.foreground().color();
    if (rtfformat::hasCharset(format))
        font.Charset = rtfformat::charset(format);
    if (rtfformat::hasPitch(format))
        font.Pitch = fontPitch(rtfformat::pitch(format));
    return font;
}

QTextCharFormat formatOf(const TFont& font)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList {font.Name});
    format.setFontPointSize(pointsOfHeight(font.Height));
    format.setFontWeight(font.Style.contains(fsBold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(font.Style.contains(fsItalic));
    format.setFontUnderline(font.Style.contains(fsUnderline));
    format.setFontStrikeOut(font.Style.contains(fsStrikeOut));
    format.setFontFixedPitch(font.Pitch == fpFixed);
    format.setForeground(font.Color);
    rtfformat::setCharset(format, font.Charset);
    rtfformat::setPitch(format, rtfPitch(font.Pitch));
    return format;
}

} // namespace

TFont TTextAttributes::defaults() const
{
    TFont font
        = TFont::fromQFont(m_editor.font(), m_editor.palette().color(QPalette::Active, QPalette::Text));
    font.Charset = m_editor.m_defaultCharset;
    font.Pitch = m_editor.m_defaultPitch;
    return font;
}

void TTextAttributes::AssignTo(TFont& font) const
{
    if (m_type == atDefaultText) {
        font = defaults();
        return;
    }
    QTextCursor cursor = m_editor.textCursor();
    if (cursor.hasSelection()) {
        // The format of a position is that of the character before it.
        const int first = cursor.selectionStart();
        cursor.clearSelection();
        cursor.setPosition(first + 1);
    }
    font = fontOf(cursor.charFormat(), defaults());
}

void TTextAttributes::Assign(const TFont& font)
{
    if (m_type == atSelected) {
        m_editor.mergeCurrentCharFormat(formatOf(font));
        return;
    }
    // Qt keeps the default face, size and style as the editor's font, and
    // the default colour as its palette's text colour.
    QFont qfont = font.toQFont();
    m_editor.setFont(qfont);
    QPalette palette = m_editor.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, font.Color);
    m_editor.setPalette(palette);
    m_editor.m_defaultCharset = font.Charset;
    m_editor.m_defaultPitch = font.Pitch;
}
