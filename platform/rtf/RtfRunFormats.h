#pragma once

#include "platform/rtf/RtfControlWords.h"
#include "platform/rtf/RtfState.h"

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTextCharFormat>

#include <vector>

namespace rtf {

class FontTable;
struct Font;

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
//
// The number of formats is bounded, and so is the number of font families
// among them, as a document of a hundred thousand fonts would otherwise make
// inserting each run cost time in proportion to the formats made so far
// (QTextDocument tells formats apart by a hash that leaves the family out).
// Past a bound, a run takes the nearest format or family already made.
class RunFormats {
public:
    static constexpr int MaxFormats = 4096;
    static constexpr int MaxFamilies = 256;

    RunFormats(const FontTable& fonts, const ColorTable& colors)
        : m_fonts(fonts)
        , m_colors(colors)
    {
    }

    int indexOf(const CharState& state);
    const QTextCharFormat& format(int index) const { return m_formats[size_t(index)]; }
    // The font or colour table changed what the numbers of a state stand
    // for. The formats made so far stay, and stay counted.
    void tablesChanged() { m_indexOfState.clear(); }

private:
    // A format in the document's own terms: a family by name, colours by value.
    struct Look {
        int family = -1; // into m_families; -1 for none
        int charset = -1; // as the font declares them, -1 for none
        int pitch = -1;
        int halfPoints = 24;
        qint64 foreground = -1; // an RGB value, -1 for none
        qint64 background = -1;
        int style = 0; // bold, italic, underline, strike, vertical alignment

        bool operator==(const Look&) const = default;
    };
    friend size_t qHash(const Look& look, size_t seed);
    // Looks that leave out more and more, for finding the nearest format.
    static constexpr int Coarseness = 4;
    static Look coarse(Look look, int level);

    Look lookOf(const CharState& state);
    int familyOf(const Font& font);
    QTextCharFormat build(const Look& look) const;

    const FontTable& m_fonts;
    const ColorTable& m_colors;
    QHash<CharState, int> m_indexOfState;
    QHash<Look, int> m_indexOfLook;
    QHash<Look, int> m_nearest[Coarseness];
    std::vector<QTextCharFormat> m_formats;
    QStringList m_families;
    QHash<QString, int> m_familyIndex;
    QHash<qint64, int> m_familyOfKind; // the first family of each kind of font
};

} // namespace rtf
