#pragma once

#include "platform/rtf/RtfControlWords.h"

#include <QHash>
#include <QString>

#include <array>
#include <vector>

namespace rtf {

class FontTable;

constexpr int ListLevels = 9;

// One level of a list as the list table defines it: how its number is
// written and what text stands around it.
struct ListLevel {
    int format = 0; // \levelnfc: 0 decimal, 1 and 2 Roman, 3 and 4 letters, 23 bullet, 255 none...
    int startAt = 1;
    int follow = 0; // \levelfollow: 0 a tab, 1 a blank, 2 nothing
    bool legal = false; // every number in the label in decimal
    bool noRestart = false; // not restarted by a paragraph of a higher level
    int font = -1; // the label's font, -1 for the paragraph's own
    // The label text in pieces: literal text, and before each piece but
    // the first the level whose number goes there (placeholders[i] before
    // pieces[i + 1]).
    std::vector<QString> pieces;
    std::vector<int> placeholders;
    bool defined = false;
};

// The list table and the list override table of a document, and the counts
// of its numbered paragraphs. A paragraph names a list override (\lsN) and
// a level (\ilvlN); the override names a list, which defines the levels,
// and may restart some of them at a number of its own.
//
// Lists and levels are bounded (a few thousand lists, nine levels) so that
// a damaged table costs memory in proportion to the input only.
class ListTable {
public:
    // The destinations \listtable and \listoverridetable, group by group.
    void beginTable();
    void openGroup();
    void closeGroup(const FontTable& fonts, int codePage);
    void endTable();
    void word(ControlWord word, bool hasParam, int param);
    void byte(unsigned char byte);
    void character(QChar c);

    struct Label {
        QString text; // empty: the paragraph has none
        int font = -1;
    };
    // The label of the next paragraph of override ls at level ilvl, counted:
    // each call numbers one more paragraph.
    Label next(int ls, int ilvl);

private:
    enum class Kind : unsigned char {
        Other,
        List,
        Level,
        LevelText,
        LevelNumbers,
        Override,
        OverrideLevel,
    };
    struct List {
        std::array<ListLevel, ListLevels> levels;
    };
    struct Override {
        int list = 0; // \listid
        std::array<int, ListLevels> startAt; // -1 where the list's own count goes on
        std::array<ListLevel, ListLevels> levels; // \listoverrideformat, where defined
        std::array<bool, ListLevels> restarted {}; // the restart has been applied
        Override() { startAt.fill(-1); }
    };
    struct Counts {
        std::array<int, ListLevels> value {};
        std::array<bool, ListLevels> started {};
    };
    // A piece of \leveltext before it is decoded in the level's font.
    struct RawCharacter {
        char16_t value;
        bool byte;
    };

    ListLevel* levelBeingDefined();
    void finishLevel(const FontTable& fonts, int codePage);
    static QString number(int value, int format);

    std::vector<Kind> m_groups; // the open groups of the table, innermost last
    List m_list; // the list being defined
    int m_listId = 0;
    int m_levelIndex = 0; // of the level being defined in its list or override
    ListLevel m_level;
    std::vector<RawCharacter> m_levelText;
    std::vector<int> m_numberPositions;
    Override m_override;
    int m_overrideNumber = 0; // \ls
    int m_overrideLevel = -1; // index of the \lfolevel being read
    bool m_overrideStartAt = false; // \listoverridestartat in that \lfolevel
    bool m_overrideFormat = false; // \listoverrideformat in that \lfolevel

    QHash<int, List> m_lists; // by \listid
    QHash<int, Override> m_overrides; // by \ls
    QHash<int, Counts> m_counts; // by \listid
};

} // namespace rtf
