#include "highlight/PascalScanner.h"

#include <array>
#include <cstddef>

namespace pascal {
namespace {

// Sorted by byte value: the lookups search them by halving.
constexpr std::string_view ReservedWords[] = {
    "ABSOLUTE",
    "ABSTRACT",
    "AND",
    "ARRAY",
    "AS",
    "ASM",
    "ASSEMBLER",
    "AUTOMATED",
    "BEGIN",
    "CASE",
    "CDECL",
    "CLASS",
    "CONST",
    "CONSTRUCTOR",
    "DEFAULT",
    "DESTRUCTOR",
    "DISPID",
    "DISPINTERFACE",
    "DIV",
    "DO",
    "DOWNTO",
    "DYNAMIC",
    "ELSE",
    "END",
    "EXCEPT",
    "EXPORT",
    "EXPORTS",
    "EXTERNAL",
    "FAR",
    "FILE",
    "FINALIZATION",
    "FINALLY",
    "FOR",
    "FORWARD",
    "FUNCTION",
    "GOTO",
    "IF",
    "IMPLEMENTATION",
    "IN",
    "INDEX",
    "INHERITED",
    "INITIALIZATION",
    "INLINE",
    "INTERFACE",
    "IS",
    "LABEL",
    "LIBRARY",
    "MESSAGE",
    "MOD",
    "NAME",
    "NEAR",
    "NIL",
    "NODEFAULT",
    "NOT",
    "OBJECT",
    "OF",
    "OR",
    "OUT",
    "OVERRIDE",
    "PACKED",
    "PASCAL",
    "PRIVATE",
    "PROCEDURE",
    "PROGRAM",
    "PROPERTY",
    "PROTECTED",
    "PUBLIC",
    "PUBLISHED",
    "RAISE",
    "READ",
    "READONLY",
    "RECORD",
    "REGISTER",
    "REPEAT",
    "RESIDENT",
    "RESOURCESTRING",
    "SAFECALL",
    "SET",
    "SHL",
    "SHR",
    "STDCALL",
    "STORED",
    "STRING",
    "STRINGRESOURCE",
    "THEN",
    "THREADVAR",
    "TO",
    "TRY",
    "TYPE",
    "UNIT",
    "UNTIL",
    "USES",
    "VAR",
    "VIRTUAL",
    "WHILE",
    "WITH",
    "WRITE",
    "WRITEONLY",
    "XOR",
};
static_assert(std::size(ReservedWords) == 99);

// Shown plain outside a property declaration.
constexpr std::string_view PropertyDirectives[] = {
    "AUTOMATED",
    "INDEX",
    "NAME",
    "NODEFAULT",
    "READ",
    "READONLY",
    "RESIDENT",
    "STORED",
    "STRINGRESOURCE",
    "WRITE",
    "WRITEONLY",
};

// End a property declaration.
constexpr std::string_view PropertyEnders[] = {
    "END",
    "FUNCTION",
    "PRIVATE",
    "PROCEDURE",
    "PROTECTED",
    "PUBLIC",
    "PUBLISHED",
};

// Byte by byte as unsigned values, a prefix sorting first; most words
// differ in their first byte, so this stays inline and short.
inline int compareWords(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

template<std::size_t N>
bool contains(const std::string_view (&table)[N], int low, int high, std::string_view word)
{
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = compareWords(table[middle], word);
        if (order == 0)
            return true;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

template<std::size_t N>
bool contains(const std::string_view (&table)[N], std::string_view word)
{
    return contains(table, 0, int(N) - 1, word);
}

template<std::size_t N>
constexpr bool sortedAscending(const std::string_view (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        if (!(table[i - 1] < table[i]))
            return false;
    }
    return true;
}
static_assert(
    sortedAscending(ReservedWords) && sortedAscending(PropertyDirectives) && sortedAscending(PropertyEnders));

// The reserved words that begin with one letter: where they stand in the
// table, and which lengths occur among them (bit n for length n).
struct LetterRange {
    int first = 0;
    int last = -1;
    quint32 lengths = 0;
};

constexpr std::array<LetterRange, 26> makeReservedByLetter()
{
    std::array<LetterRange, 26> ranges {};
    for (int i = 0; i < int(std::size(ReservedWords)); ++i) {
        LetterRange& range = ranges[ReservedWords[i][0] - 'A'];
        if (range.last < range.first)
            range.first = i;
        range.last = i;
        range.lengths |= 1u << ReservedWords[i].size();
    }
    return ranges;
}

constexpr std::array<LetterRange, 26> ReservedByLetter = makeReservedByLetter();

constexpr std::size_t longestWord()
{
    std::size_t longest = 0;
    for (const std::string_view word : ReservedWords)
        longest = word.size() > longest ? word.size() : longest;
    return longest;
}
static_assert(longestWord() == std::size_t(LongestReservedWord));

} // namespace

bool isReservedWord(std::string_view upperCased)
{
    // Nearly every identifier is ruled out by its first letter and length
    // before the search, which then only looks among words of that letter.
    const auto length = upperCased.size();
    if (length == 0 || length > std::size_t(LongestReservedWord))
        return false;
    const int letter = upperCased[0] - 'A';
    if (letter < 0 || letter >= 26 || !(ReservedByLetter[letter].lengths & (1u << length)))
        return false;
    const LetterRange range = ReservedByLetter[letter];
    return contains(ReservedWords, range.first, range.last, upperCased);
}

namespace {

bool IsPropertyEnd(std::string_view upperCasedWord)
{
    return contains(PropertyEnders, upperCasedWord);
}

// Whether a reserved word is shown plain; PROPERTY opens the property
// context and the words that end a declaration close it.
bool IsPlainDirective(std::string_view upperCasedWord, bool& inProperty)
{
    if (upperCasedWord == "PROPERTY")
        inProperty = true;
    if (IsPropertyEnd(upperCasedWord))
        inProperty = false;
    if (!contains(PropertyDirectives, upperCasedWord))
        return false;
    if (!inProperty)
        return true;
    return upperCasedWord == "NAME" || upperCasedWord == "RESIDENT" || upperCasedWord == "STRINGRESOURCE";
}

// Collects a line's tokens as runs, leaving out the empty ones and joining
// neighbours of one kind.
struct RunCollector {
    const char16_t* lineStart;
    std::vector<TokenRun>& runs;

    void token(TokenKind kind, const char16_t* first, const char16_t* last, TokenChars)
    {
        if (first == last)
            return;
        const int start = int(first - lineStart);
        const int length = int(last - first);
        if (!runs.empty() && runs.back().kind == kind && runs.back().start + runs.back().length == start) {
            runs.back().length += length;
            return;
        }
        runs.push_back(TokenRun {start, length, kind});
    }
};

} // namespace

TokenKind classifyReservedWord(std::string_view upperCased, bool& inProperty)
{
    return IsPlainDirective(upperCased, inProperty) ? KindPlainReserved : KindReservedWord;
}

ScanState scanLine(const QString& line, ScanState state, std::vector<TokenRun>& runs)
{
    runs.clear();
    // utf16() is followed by a NUL, which the scanner relies on.
    const auto* begin = reinterpret_cast<const char16_t*>(line.utf16());
    RunCollector collector {begin, runs};
    Scanner<char16_t, RunCollector> scanner(
        begin, begin + line.size(), state, collector, OpenStrings::RunToLineEnd);
    scanner.run();
    return state;
}

} // namespace pascal
