#include "platform/rtf/RtfRunFormats.h"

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
    m_colors.push_back(m_set ? QColor(m_red, m_green, m_blue) : QColor());
    m_set = false;
    m_red = m_green = m_blue = 0;
}

QColor ColorTable::at(int index) const
{
    return index >= 0 && index < int(m_colors.size()) ? m_colors[size_t(index)] : QColor();
}

void RunFormats::clear()
{
    m_indexOfState.clear();
    m_distinct.clear();
}

int RunFormats::indexOf(const CharState& state)
{
    const auto it = m_indexOfState.constFind(state);
    if (it != m_indexOfState.constEnd())
        return *it;
    const QTextCharFormat f = build(state);
    int index = -1;
    const size_t searched = std::min<size_t>(m_distinct.size(), 256);
    for (size_t i = 0; i < searched; ++i) {
        if (m_distinct[i] == f) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        index = int(m_distinct.size());
        m_distinct.push_back(f);
    }
    m_indexOfState.insert(state, index);
    return index;
}

QTextCharFormat RunFormats::build(const CharState& state) const
{
    QTextCharFormat f;
    const Font* font = m_fonts.find(state.font);
    if (font && !font->name.isEmpty())
        f.setFontFamilies(QStringList {font->name});
    f.setFontPointSize(state.halfPoints / 2.0);
    if (state.bold)
        f.setFontWeight(QFont::Bold);
    if (state.italic)
        f.setFontItalic(true);
    if (state.underline)
        f.setFontUnderline(true);
    if (state.strike)
        f.setFontStrikeOut(true);
    if (const QColor c = m_colors.at(state.foreground); c.isValid())
        f.setForeground(c);
    if (const QColor c = m_colors.at(state.background); state.background > 0 && c.isValid())
        f.setBackground(c);
    if (state.vertical == Vertical::Super)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (state.vertical == Vertical::Sub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
}

} // namespace rtf
