#include "platform/richedit/TTextAttributes.h"

#include "platform/richedit/TRichEdit.h"
#include "platform/rtf/RtfCharFormat.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"

#include <QFontDatabase>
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

// A face that declares no pitch is saved as fixed or variable as the face
// is (RtfWriter).
TFontPitch pitchOfFace(const QString& face)
{
    return QFontDatabase::isFixedPitch(face) ? fpFixed : fpVariable;
}

// What a run's format says, over the defaults for all it leaves open.
TFont fontOf(const QTextCharFormat& format, TFont font)
{
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.fontFamilies().toStringList();
        if (!families.isEmpty() && families.first() != font.Name) {
            font.Name = families.first();
            font.Pitch = pitchOfFace(font.Name);
        }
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

// The format that makes text of the font `current` text of `wanted`: only
// what differs, so that what the text leaves open stays open.
QTextCharFormat changesFrom(const TFont& current, const TFont& wanted)
{
    QTextCharFormat format;
    if (wanted.Name != current.Name)
        format.setFontFamilies(QStringList {wanted.Name});
    if (wanted.Height != current.Height)
        format.setFontPointSize(pointsOfHeight(wanted.Height));
    auto differs
        = [&](TFontStyle style) { return wanted.Style.contains(style) != current.Style.contains(style); };
    if (differs(fsBold))
        format.setFontWeight(wanted.Style.contains(fsBold) ? QFont::Bold : QFont::Normal);
    if (differs(fsItalic))
        format.setFontItalic(wanted.Style.contains(fsItalic));
    if (differs(fsUnderline))
        format.setFontUnderline(wanted.Style.contains(fsUnderline));
    if (differs(fsStrikeOut))
        format.setFontStrikeOut(wanted.Style.contains(fsStrikeOut));
    if (wanted.Color != current.Color)
        format.setForeground(wanted.Color);
    if (wanted.Charset != current.Charset)
        rtfformat::setCharset(format, wanted.Charset);
    if (wanted.Pitch != current.Pitch) {
        format.setFontFixedPitch(wanted.Pitch == fpFixed);
        rtfformat::setPitch(format, rtfPitch(wanted.Pitch));
    }
    return format;
}

} // namespace

TFont TTextAttributes::defaults() const
{
    TFont font
        = TFont::fromQFont(m_editor.font(), m_editor.palette().color(QPalette::Active, QPalette::Text));
    // Text without a character set of its own is saved in the system's ANSI
    // code page, and so has that page's.
    font.Charset = m_editor.m_defaultCharset.value_or(charsetOfCodePage(systemAnsiCodePage()));
    font.Pitch = m_editor.m_defaultPitch.value_or(pitchOfFace(font.Name));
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
    font = fontOf(m_editor.shownCharFormat(cursor), defaults());
}

void TTextAttributes::Assign(const TFont& font)
{
    TFont current;
    AssignTo(current);
    if (m_type == atSelected) {
        const QTextCharFormat changes = changesFrom(current, font);
        // Merging nothing would still count as a change of the text.
        if (!changes.properties().isEmpty())
            m_editor.mergeCurrentCharFormat(changes);
        return;
    }
    // Qt keeps the default face, size and style as the editor's font, and
    // the default colour as its palette's text colour.
    if (font.Name != current.Name || font.Height != current.Height || font.Style != current.Style
        || font.Pitch != current.Pitch)
        m_editor.setFont(font.toQFont());
    if (font.Color != current.Color) {
        QPalette palette = m_editor.palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Text, font.Color);
        m_editor.setPalette(palette);
    }
    if (font.Charset != current.Charset)
        m_editor.m_defaultCharset = font.Charset;
    if (font.Pitch != current.Pitch)
        m_editor.m_defaultPitch = font.Pitch;
}
