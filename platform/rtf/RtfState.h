#pragma once

#include "platform/rtf/RtfControlWords.h"

#include <QHashFunctions>
#include <QTextBlockFormat>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rtf {

// The depth of tables in tables the document keeps: a table in a table's
// cell, as word processors' own documents nest them. Deeper cells are kept
// as paragraphs of the cell at this depth. Qt lays every cell of a table out
// twice (once to measure it) and all of a table at once, so each level
// doubles the time its content keeps the window busy: 1,000 levels in 61 KB
// froze it for seconds, 20,000 in 1.2 MB for more than a minute. Measured
// (bench_rtfnesting, Release): at two levels such a file keeps the window
// busy about as long as a plain file of its size, at four twice as long.
constexpr int MaxTableDepth = 2;
constexpr std::size_t MaxTabs = 64;

enum class Vertical : unsigned char { Normal, Super, Sub };

// The character formatting of a group, in the file's own terms: a font and
// colours are numbers into the document's tables.
struct CharState {
    int font = -1; // -1: the document's default font
    int halfPoints = 24;
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    Vertical vertical = Vertical::Normal;

    bool operator==(const CharState&) const = default;
};

size_t qHash(const CharState& s, size_t seed = 0);

// The paragraph formatting of a group, lengths in twips.
struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    bool inTable = false;
    int itap = 0; // as the file gives it, deeper than MaxTableDepth too
    int list = 0; // \ls: the list override the paragraph belongs to, 0 for none
    int listLevel = 0; // \ilvl
    // Tab stops: position in twips, and the kind of the stop in the top bits.
    std::vector<int> tabs;

    bool sameLayout(const ParaState& o) const
    {
        return alignment == o.alignment && leftIndent == o.leftIndent && rightIndent == o.rightIndent
            && firstIndent == o.firstIndent && spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter
            && tabs == o.tabs;
    }
    // The depth of the table the paragraph belongs to, 0 outside any.
    int level() const { return std::min(depth(), MaxTableDepth); }
    // The depth the file gives, which the document keeps up to MaxTableDepth.
    int depth() const { return itap > 0 ? itap : (inTable ? 1 : 0); }
    QTextBlockFormat blockFormat() const;
};

enum class CharChange : unsigned char {
    NotCharacterWord,
    Unchanged,
    Look, // size, style or colour
    Font, // the font, and with it the code page of bytes
};

CharChange applyCharacterWord(CharState& state, ControlWord word, bool hasParam, int param);

// A tab stop's kind comes in a word of its own before its position;
// pendingTabKind keeps it until then.
bool applyParagraphWord(ParaState& state, ControlWord& pendingTabKind, ControlWord word, int param);

} // namespace rtf
