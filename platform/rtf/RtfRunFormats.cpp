/*
 * Turns the character state of a run into the index of a shared QTextCharFormat. A state not met
 * before is resolved through the font and colour tables into a look, and a look gets a format of
 * its own until the bound makes it borrow a near one. Both tables are held by reference while
 * results are cached by state, so tablesChanged must follow a change to either.
 */
#include "platform/rtf/RtfRunFormats.h"

#include "platform/rtf/RtfCharFormat.h"
#include "platform/rtf/RtfFontTable.h"

#include <algorithm>

namespace rtf {

void ColorTable::begin()
{
    m_colors.clear();
    m_set = false;
    m_red = m_green = m_blue = 0;
}

void ColorTable::component(ControlWord word, int value)
{
    const int v = std::clamp(value, 0, 255);
    if (word == ControlWord::Red)
        m_red = v;
    else if (word == ControlWord::Green)
        m_green = v;
    else if (word == ControlWord::Blue)
        m_blue = v;
    else
        return;
    m_set = true;
}

void ColorTable::endEntry()
{
    // An entry without components still takes a slot, as an invalid colour, so that later numbers
    // stay right: after an empty first entry and then one with \red255, index 0 is invalid and
    // index 1 is pure red.
    m_colors.push_back(m_set ? QColor(m_red, m_green, m_blue) : QColor());
    m_set = false;
    m_red = m_green = m_blue = 0;
}

QColor ColorTable::at(int index) const
{
    return index >= 0 && index < int(m_colors.size()) ? m_colors[size_t(index)] : QColor();
}

namespace {

template<typename Key>
void insertFirst(QHash<Key, int>& hash, const Key& key, int value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

} // namespace

size_t qHash(const RunFormats::Look& look, size_t seed)
{
    return qHashMulti(seed, look.family, look.charset, look.pitch, look.halfPoints, look.foreground,
        look.background, look.style);
}

int RunFormats::indexOf(const CharState& state)
{
    const auto known = m_indexOfState.constFind(state);
    if (known != m_indexOfState.constEnd())
        return *known;
    const Look look = lookOf(state);
    int index = m_indexOfLook.value(look, -1);
    if (index < 0 && int(m_formats.size()) < MaxFormats) {
        index = int(m_formats.size());
        m_formats.push_back(build(look));
        m_indexOfLook.insert(look, index);
        // Files the new format under its coarser looks for the search below, which is needed once
        // the bound is reached; the first format to claim a coarse look keeps it.
        for (int level = 0; level < Coarseness; ++level)
            insertFirst(m_nearest[level], coarse(look, level), index);
    }
    for (int level = 0; index < 0 && level < Coarseness; ++level)
        index = m_nearest[level].value(coarse(look, level), -1);
    // Reached only with the formats at their bound, so format 0 exists.
    if (index < 0)
        index = 0;
    m_indexOfState.insert(state, index);
    return index;
}

// What is left out first is what shows least: the font, then the size,
// then the colours; the style stays to the last.
RunFormats::Look RunFormats::coarse(Look look, int level)
{
    look.family = -2;
    look.charset = look.pitch = -2;
    if (level >= 1)
        look.halfPoints = 0;
    if (level >= 2)
        look.foreground = look.background = -2;
    // Keeps the four flags in bits 0 to 3 and drops the vertical alignment above them.
    if (level >= 3)
        look.style &= 0x0F;
    return look;
}

RunFormats::Look RunFormats::lookOf(const CharState& state)
{
    Look look;
    if (const Font* font = m_fonts.find(state.font)) {
        look.family = familyOf(*font);
        look.charset = font->charset;
        look.pitch = font->pitch;
    }
    look.halfPoints = state.halfPoints;
    // rgb() puts the alpha, 0xFF, in the top byte, so black is 0xFF000000: as a qint64 it stays
    // positive and apart from the -1 for none.
    if (const QColor c = m_colors.at(state.foreground); c.isValid())
        look.foreground = c.rgb();
    // Background 0 counts as none even where the table gives entry 0 a colour.
    if (const QColor c = m_colors.at(state.background); state.background > 0 && c.isValid())
        look.background = c.rgb();
    // The alignment starts at bit 4: bold, underlined superscript is 1 + 4 + 16 = 21, and build
    // gets Super back from 21 >> 4.
    look.style = int(state.bold) | int(state.italic) << 1 | int(state.underline) << 2 | int(state.strike) << 3
        | int(state.vertical) << 4;
    return look;
}

// A family past the bound is shown as one admitted of the same kind (serif,
// sans serif, fixed...), pitch and character set, else as the document's
// first family. Of those, the one admitted last: QTextDocument looks among the
// formats of equal hash from the newest on.
int RunFormats::familyOf(const Font& font)
{
    if (font.name.isEmpty())
        return -1;
    const auto known = m_familyIndex.constFind(font.name);
    if (known != m_familyIndex.constEnd())
        return *known;
    // Adding 1 turns a missing pitch or character set, -1, into 0; left negative, it would set all
    // the higher bits and merge different kinds.
    const qint64 kind = qint64(font.family) << 32 | (font.pitch + 1) << 16 | (font.charset + 1);
    if (m_families.size() >= MaxFamilies)
        return m_familyOfKind.value(kind, 0);
    const int index = int(m_families.size());
    m_families.append(font.name);
    m_familyIndex.insert(font.name, index);
    m_familyOfKind.insert(kind, index);
    return index;
}

QTextCharFormat RunFormats::build(const Look& look) const
{
    QTextCharFormat f;
    if (look.family >= 0)
        f.setFontFamilies(QStringList {m_families[look.family]});
    if (look.charset >= 0)
        rtfformat::setCharset(f, look.charset);
    if (look.pitch >= 0)
        rtfformat::setPitch(f, rtfformat::Pitch(look.pitch));
    f.setFontPointSize(look.halfPoints / 2.0);
    if (look.style & 1)
        f.setFontWeight(QFont::Bold);
    if (look.style & 2)
        f.setFontItalic(true);
    if (look.style & 4)
        f.setFontUnderline(true);
    if (look.style & 8)
        f.setFontStrikeOut(true);
    if (look.foreground >= 0)
        f.setForeground(QColor(QRgb(look.foreground)));
    if (look.background >= 0)
        f.setBackground(QColor(QRgb(look.background)));
    if (Vertical(look.style >> 4) == Vertical::Super)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (Vertical(look.style >> 4) == Vertical::Sub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
}

} // namespace rtf
