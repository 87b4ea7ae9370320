#pragma once

#include "platform/rtf/RtfControlWords.h"
#include "platform/rtf/RtfState.h"

#include <QColor>
#include <QHash>
#include <QTextCharFormat>

#include <vector>

namespace rtf {

class FontTable;

// The document's colour table, as its destination defines it.
class ColorTable {
public:
    void begin();
    void component(ControlWord word, int value); // \red, \green, \blue
    void endEntry();
    // Invalid for an entry the table lacks, or one that gives no colour
    // (the automatic colour, usually entry 0).
    QColor at(int index) const;

private:
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_set = false;
};

// The character formats of the document's runs, one for each look: states
// that end in the same format share its index.
class RunFormats {
public:
    RunFormats(const FontTable& fonts, const ColorTable& colors)
        : m_fonts(fonts)
        , m_colors(colors)
    {
    }

    int indexOf(const CharState& state);
    const QTextCharFormat& format(int index) const { return m_distinct[size_t(index)]; }
    // Formats stand on the font and colour tables; new tables make new ones.
    void clear();

private:
    QTextCharFormat build(const CharState& state) const;

    const FontTable& m_fonts;
    const ColorTable& m_colors;
    QHash<CharState, int> m_indexOfState;
    std::vector<QTextCharFormat> m_distinct;
};

} // namespace rtf
