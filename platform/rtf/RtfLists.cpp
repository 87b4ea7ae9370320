/*
 * Builds numbered-paragraph labels from list definitions that arrive as a stream of groups, words
 * and bytes. A stack of group kinds says what the innermost group is, and its words and bytes fill
 * scratch members until closeGroup() moves the finished level, list or override one step outwards:
 * a level into its list or override, those into the hashes by number. So groups must be opened and
 * closed in step with the input. next() then looks up an override, falls back on its list for
 * levels the override does not define, advances the count kept per list and joins text pieces and
 * numbers into the label.
 */
#include "platform/rtf/RtfLists.h"

#include "platform/rtf/RtfFontTable.h"
#include "platform/rtf/RtfSymbolFonts.h"
#include "platform/text/CodePage.h"

#include <algorithm>
#include <climits>

namespace rtf {

namespace {

// Far more than any real document defines; a damaged one stops here.
constexpr int MaxLists = 4096;
// Bounds the collected label text, its leading length character included; what comes after that is
// dropped.
constexpr size_t MaxLevelText = 64;

// Takes the largest step that still fits, again and again; the two-letter steps keep a digit from
// standing four times. 1994 gives m, cm, xc, iv: "mcmxciv". Its length grows with the value, so
// number() calls it below 4000 only.
QString roman(int value, bool upper)
{
    static const struct {
        int value;
        const char* digits;
    } steps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    QString out;
    for (const auto& step : steps) {
        while (value >= step.value) {
            out += QLatin1StringView(step.digits);
            value -= step.value;
        }
    }
    return upper ? out.toUpper() : out;
}

// A, B, ... Z, then AA, BB, ...: the letter repeated once more each round.
QString letters(int value, bool upper)
{
    // Needs a value of at least 1, which number() checks. 28 gives index 1 and repeat 2, so "BB";
    // the cap of 64 keeps a huge start value from making a huge string.
    const int index = (value - 1) % 26;
    const int repeat = std::min((value - 1) / 26 + 1, 64);
    return QString(repeat, QChar((upper ? 'A' : 'a') + index));
}

QString ordinal(int value)
{
    // The last two digits go first, as 11 to 13 take "th" whatever their last digit: 111 is
    // "111th", but 121 is "121st".
    const int lastTwo = value % 100;
    const int last = value % 10;
    const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
        : last == 1                                       ? "st"
        : last == 2                                       ? "nd"
        : last == 3                                       ? "rd"
                                                          : "th";
    return QString::number(value) + QLatin1StringView(suffix);
}

} // namespace

// Clears the open groups but not the lists and overrides read so far, as the override table refers
// to lists from the list table.
void ListTable::beginTable()
{
    m_groups.clear();
}

void ListTable::endTable()
{
    m_groups.clear();
}

// A group starts as Other and gets its kind from a word read in it. Groups that get none still
// have their place on the stack, so that closings match.
void ListTable::openGroup()
{
    m_groups.push_back(Kind::Other);
}

void ListTable::closeGroup(const FontTable& fonts, int codePage)
{
    if (m_groups.empty())
        return;
    // The kind is popped before finishLevel() runs, so that its search of the stack starts at the
    // group around the level.
    const Kind kind = m_groups.back();
    m_groups.pop_back();
    switch (kind) {
    case Kind::Level:
        finishLevel(fonts, codePage);
        return;
    // A list is stored at its closing brace, so its id may come after its levels. At the bound new
    // ids are dropped, while a known id is still replaced.
    case Kind::List:
        if (m_lists.size() < MaxLists || m_lists.contains(m_listId))
            m_lists.insert(m_listId, m_list);
        return;
    case Kind::Override:
        if (m_overrides.size() < MaxLists || m_overrides.contains(m_overrideNumber))
            m_overrides.insert(m_overrideNumber, m_override);
        return;
    case Kind::OverrideLevel:
        // Holds the index at 8 after a ninth or later level, so that the next increment gives 9 at
        // most: out of range for the checks, and never an overflow.
        m_overrideLevel = std::min(m_overrideLevel, ListLevels - 1);
        return;
    default:
        return;
    }
}

// Looks outwards from the innermost group, so a word in a subgroup of a level still reaches that
// level. A list or override met first means that no level is open there, and m_level would be a
// stale one.
ListLevel* ListTable::levelBeingDefined()
{
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
        if (*it == Kind::Level)
            return &m_level;
        if (*it == Kind::List || *it == Kind::OverrideLevel || *it == Kind::Override)
            return nullptr;
    }
    return nullptr;
}

void ListTable::word(ControlWord word, bool hasParam, int param)
{
    if (m_groups.empty())
        return;
    Kind& group = m_groups.back();
    switch (word) {
    case ControlWord::List:
        group = Kind::List;
        m_list = List {};
        m_listId = 0;
        m_levelIndex = 0;
        return;
    case ControlWord::Listlevel:
        group = Kind::Level;
        m_level = ListLevel {};
        m_levelText.clear();
        m_numberPositions.clear();
        return;
    case ControlWord::Leveltext:
        group = Kind::LevelText;
        m_levelText.clear();
        return;
    case ControlWord::Levelnumbers:
        group = Kind::LevelNumbers;
        m_numberPositions.clear();
        return;
    case ControlWord::Listoverride:
        group = Kind::Override;
        m_override = Override {};
        m_overrideNumber = 0;
        m_overrideLevel = -1;
        return;
    case ControlWord::Lfolevel:
        group = Kind::OverrideLevel;
        ++m_overrideLevel;
        m_overrideStartAt = false;
        m_overrideFormat = false;
        return;
    case ControlWord::Listid:
        // The same word gives a list its own id and tells an override which list it uses; the
        // nearest enclosing group of either kind decides.
        for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
            if (*it == Kind::List) {
                m_listId = param;
                return;
            }
            if (*it == Kind::Override) {
                m_override.list = param;
                return;
            }
        }
        return;
    case ControlWord::Ls:
        if (group == Kind::Override)
            m_overrideNumber = param;
        return;
    case ControlWord::Listoverridestartat:
        m_overrideStartAt = true;
        return;
    case ControlWord::Listoverrideformat:
        m_overrideFormat = true;
        return;
    default:
        break;
    }
    // A start number standing directly in the override level, with no level definition around it.
    // One inside a definition goes to m_level instead, and finishLevel() copies it over.
    if (group == Kind::OverrideLevel && word == ControlWord::Levelstartat && m_overrideStartAt
        && m_overrideLevel >= 0 && m_overrideLevel < ListLevels) {
        m_override.startAt[size_t(m_overrideLevel)] = std::max(0, param);
        return;
    }
    ListLevel* level = levelBeingDefined();
    if (!level)
        return;
    switch (word) {
    case ControlWord::Levelnfc:
    case ControlWord::Levelnfcn:
        level->format = param;
        return;
    case ControlWord::Levelstartat:
        level->startAt = std::max(0, param);
        return;
    case ControlWord::Levelfollow:
        level->follow = param;
        return;
    case ControlWord::Levellegal:
        // A switch without a number turns the setting on; with 0 it turns it off.
        level->legal = !hasParam || param != 0;
        return;
    case ControlWord::Levelnorestart:
        level->noRestart = !hasParam || param != 0;
        return;
    case ControlWord::F:
        level->font = param;
        return;
    default:
        return;
    }
}

void ListTable::byte(unsigned char b)
{
    if (m_groups.empty())
        return;
    // The first character collected is the length of the text, so the label itself starts at index
    // 1, and the positions in LevelNumbers count the same way.
    if (m_groups.back() == Kind::LevelText) {
        if (b == ';')
            m_groups.back() = Kind::Other; // the rest of the group is no label text
        else if (m_levelText.size() < MaxLevelText)
            m_levelText.push_back({char16_t(b), true});
    } else if (m_groups.back() == Kind::LevelNumbers && b != ';' && m_numberPositions.size() < ListLevels) {
        m_numberPositions.push_back(b);
    }
}

void ListTable::character(QChar c)
{
    // Marked as not a byte, so finishLevel() neither decodes it in a code page nor takes it for a
    // level number.
    if (!m_groups.empty() && m_groups.back() == Kind::LevelText && m_levelText.size() < MaxLevelText)
        m_levelText.push_back({c.unicode(), false});
}

// The label text is decoded once the level is whole, as its font comes
// after it: bytes in the font's code page or as its symbols, and the
// characters that stand for a symbol font's bytes as the symbols they draw.
void ListTable::finishLevel(const FontTable& fonts, int codePage)
{
    ListLevel& level = m_level;
    const Font* font = level.font >= 0 ? fonts.find(level.font) : nullptr;
    const CodePage* page = CodePage::get(font && font->codePage ? font->codePage : codePage);
    if (!page)
        page = CodePage::get(1252);
    const SymbolFont* labelSymbols
        = font && font->symbol ? font->symbols : labelSymbolFont(font ? font->name : QString());

    // There is one piece more than there are placeholders from here on; next() relies on it when
    // it reads the front piece and pieces[i + 1].
    level.pieces.assign(1, QString());
    level.placeholders.clear();
    QByteArray bytes;
    // Bytes are gathered and decoded together, since a character may take two of them in some code
    // pages. They are flushed before anything else is added, to keep the text in order.
    auto flushBytes = [&] {
        if (bytes.isEmpty())
            return;
        level.pieces.back() += page ? page->decode(bytes) : QString::fromLatin1(bytes);
        bytes.clear();
    };
    // The stated length is cut to what was collected: 5 with three entries gives 2. The test for
    // empty keeps size() - 1 from wrapping around.
    const size_t length
        = m_levelText.empty() ? 0 : std::min<size_t>(m_levelText.front().value, m_levelText.size() - 1);
    for (size_t i = 1; i <= length; ++i) {
        const RawCharacter c = m_levelText[i];
        // A byte below 9 stands for a level's number if its position is listed, or if no positions
        // were given. Length 2, bytes 0 and '.', position 1 give placeholder 0 and the pieces ""
        // and ".".
        const bool placeholder = c.byte && c.value < ListLevels
            && (m_numberPositions.empty()
                || std::find(m_numberPositions.begin(), m_numberPositions.end(), int(i))
                    != m_numberPositions.end());
        if (placeholder) {
            flushBytes();
            level.placeholders.push_back(c.value);
            level.pieces.emplace_back();
        } else if (c.byte && font && font->symbol) {
            flushBytes();
            const char32_t shown = symbolCharacter(font->symbols, static_cast<unsigned char>(c.value));
            level.pieces.back() += QString::fromUcs4(&shown, 1);
        } else if (c.byte) {
            bytes.append(char(c.value));
        } else {
            flushBytes();
            // U+F0B7, for example, is looked up as byte 0xB7. In a symbol font without a known
            // symbol table the character stays as it is.
            const char32_t shown = isSymbolArea(c.value) && (!font || !font->symbol || font->symbols)
                ? symbolCharacter(labelSymbols, static_cast<unsigned char>(c.value - 0xF000))
                : char32_t(c.value);
            level.pieces.back() += QString::fromUcs4(&shown, 1);
        }
    }
    flushBytes();
    level.defined = true;

    // The nearest list takes the level at its next free index, and drops a tenth. An override
    // level takes the format and the start number separately, each only if its word was read
    // before this group closed.
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
        if (*it == Kind::List) {
            if (m_levelIndex < ListLevels)
                m_list.levels[size_t(m_levelIndex++)] = level;
            return;
        }
        if (*it == Kind::OverrideLevel) {
            if (m_overrideLevel >= 0 && m_overrideLevel < ListLevels) {
                if (m_overrideFormat)
                    m_override.levels[size_t(m_overrideLevel)] = level;
                if (m_overrideStartAt)
                    m_override.startAt[size_t(m_overrideLevel)] = level.startAt;
            }
            return;
        }
    }
}

QString ListTable::number(int value, int format)
{
    switch (format) {
    case 1:
        // Values that Roman digits or letters cannot write, such as 0, fall back to decimal.
        return value > 0 && value < 4000 ? roman(value, true) : QString::number(value);
    case 2:
        return value > 0 && value < 4000 ? roman(value, false) : QString::number(value);
    case 3:
        return value > 0 ? letters(value, true) : QString::number(value);
    case 4:
        return value > 0 ? letters(value, false) : QString::number(value);
    case 5:
        return ordinal(value);
    case 22:
        return value >= 0 && value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
    case 23: // a bullet: the level text is the whole label
    case 255: // no number
        return QString();
    default:
        return QString::number(value);
    }
}

ListTable::Label ListTable::next(int ls, int ilvl)
{
    const auto entry = m_overrides.find(ls);
    if (entry == m_overrides.end())
        return {};
    Override& override = *entry;
    const auto list = m_lists.constFind(override.list);
    const size_t at = size_t(std::clamp(ilvl, 0, ListLevels - 1));
    auto levelOf = [&](size_t l) -> const ListLevel* {
        if (override.levels[l].defined)
            return &override.levels[l];
        if (list != m_lists.constEnd() && list->levels[l].defined)
            return &list->levels[l];
        return nullptr;
    };
    const ListLevel* level = levelOf(at);
    if (!level)
        return {};

    // Counts belong to the list, not the override, so two overrides of one list continue each
    // other's numbers.
    Counts& counts = m_counts[override.list];
    // An override's start number applies once: with 5, its first paragraph at this level gets 5
    // and the following ones count on from there.
    if (override.startAt[at] >= 0 && !override.restarted[at]) {
        override.restarted[at] = true;
        counts.value[at] = override.startAt[at];
        counts.started[at] = true;
    } else if (counts.started[at]) {
        counts.value[at] = counts.value[at] < INT_MAX ? counts.value[at] + 1 : counts.value[at];
    } else {
        counts.value[at] = level->startAt;
        counts.started[at] = true;
    }
    // A paragraph makes the levels below it start over: after 1.1 and 1.2, a new 2 is followed by
    // 2.1. Levels marked noRestart keep their count.
    for (size_t deeper = at + 1; deeper < size_t(ListLevels); ++deeper) {
        const ListLevel* d = levelOf(deeper);
        if (!d || !d->noRestart)
            counts.started[deeper] = false;
    }

    Label label;
    label.font = level->font;
    label.text = level->pieces.front();
    for (size_t i = 0; i < level->placeholders.size(); ++i) {
        const size_t of = size_t(level->placeholders[i]);
        const ListLevel* numbered = levelOf(of);
        // A level not counted yet shows its start number, without being counted as started by it.
        // With counts 2 and 3 and the pieces "", "." and ")", the label is "2.3)".
        const int value = counts.started[of] ? counts.value[of] : numbered ? numbered->startAt : 1;
        label.text += number(value, level->legal || !numbered ? 0 : numbered->format);
        label.text += level->pieces[i + 1];
    }
    // Tested before the tab or blank is added, which would otherwise make a label out of nothing.
    // The paragraph has been counted all the same.
    if (label.text.isEmpty())
        return {};
    if (level->follow == 0)
        label.text += QLatin1Char('\t');
    else if (level->follow == 1)
        label.text += QLatin1Char(' ');
    return label;
}

} // namespace rtf
