#pragma once

// The Pascal token rules, in one place: the converter writes RTF with them
// over a whole source, and an editor colours its lines with them, one line at
// a time, carrying from each line to the next what a line can leave open.

#include "platform/Exception.h"

#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace pascal {

// The index of every per-kind table of the highlighter.
enum TokenKind : quint8 {
    KindAssembler = 0, // never produced by the scanner
    KindComment = 1,
    KindLineEnd = 2,
    KindPlainReserved = 3, // a reserved word shown plain (a directive outside a property)
    KindIdentifier = 4,
    KindReservedWord = 5,
    KindNumber = 6,
    KindWhitespace = 7,
    KindString = 8,
    KindSymbol = 9,
    KindPlainText = 10,
};
constexpr int KindCount = 11;

// What the scan of a line can leave open for the next: a comment that has
// not closed, and whether it is inside a property declaration.
struct ScanState {
    enum Comment : quint8 { NoComment, BraceComment, ParenComment };
    Comment comment = NoComment;
    bool inProperty = false;

    // As one small non-negative number, for QTextBlock::userState (where -1
    // means "never scanned"), and back.
    int toInt() const { return int(comment) | (inProperty ? 4 : 0); }
    static ScanState fromInt(int value)
    {
        ScanState state;
        if (value > 0) {
            const int comment = value & 3;
            state.comment = comment <= ParenComment ? Comment(comment) : NoComment;
            state.inProperty = (value & 4) != 0;
        }
        return state;
    }
    bool operator==(const ScanState&) const = default;
};

// What a string literal that meets its line's end before its closing quote
// does: fails the scan with "Invalid string", as converting a file does, or
// runs to the line's end, as a string being typed does.
enum class OpenStrings { Fail, RunToLineEnd };

// Whether a token's characters may need escaping; the scanners of words,
// numbers, whitespace and line ends know that theirs never do.
enum class TokenChars { Any, Plain };

// A reserved word's kind, given the word upper-cased: plain reserved or
// reserved; moves the property context on. Not for other words.
TokenKind classifyReservedWord(std::string_view upperCased, bool& inProperty);

// Whether an upper-cased word of up to LongestReservedWord ASCII letters,
// digits and underscores is reserved.
bool isReservedWord(std::string_view upperCased);

// No reserved word is longer, so a longer word needs no lookup.
constexpr qsizetype LongestReservedWord = 14;

namespace detail {

// What the first character of a token starts.
enum CharClass : quint8 {
    SingleChar,
    WhitespaceChar,
    LineEndChar,
    NumberSign,
    DollarSign,
    Quote,
    Digit,
    WordStart,
    OpeningBrace,
    SymbolChar,
};

constexpr bool isSymbolChar(int c)
{
    return c == 33 || c == 34 || c == 37 || c == 38 || (c >= 40 && c <= 47) || (c >= 58 && c <= 64)
        || (c >= 91 && c <= 94) || c == 96 || c == 126;
}

constexpr std::array<quint8, 256> makeCharClasses()
{
    std::array<quint8, 256> classes {};
    for (int c = 0; c < 256; ++c) {
        quint8 charClass = SingleChar;
        if (c == '\r' || c == '\n')
            charClass = LineEndChar;
        else if (c >= 1 && c <= 32)
            charClass = WhitespaceChar;
        else if (c == '#')
            charClass = NumberSign;
        else if (c == '$')
            charClass = DollarSign;
        else if (c == '\'')
            charClass = Quote;
        else if (c >= '0' && c <= '9')
            charClass = Digit;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            charClass = WordStart;
        else if (c == '{')
            charClass = OpeningBrace;
        else if (isSymbolChar(c))
            charClass = SymbolChar;
        classes[c] = charClass;
    }
    return classes;
}

inline constexpr std::array<quint8, 256> CharClasses = makeCharClasses();

// Characters that continue the token started by one of a class, one bit each.
enum ContinuationBits : quint8 {
    InWhitespace = 1,
    InNumberSignRun = 2,
    InDollarRun = 4,
    InNumber = 8,
    InWord = 16,
    InSymbolRun = 32,
    // Characters that a comment scan must look at; every other one just moves on.
    CommentStop = 64,
};

constexpr std::array<quint8, 256> makeContinuations()
{
    std::array<quint8, 256> bits {};
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        quint8 b = 0;
        if (c >= 1 && c <= 32 && c != '\r' && c != '\n')
            b |= InWhitespace;
        if (c == '#' || digit)
            b |= InNumberSignRun;
        if (c == '$' || digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            b |= InDollarRun;
        if (digit || c == '.' || c == 'E' || c == 'e')
            b |= InNumber;
        if (digit || letter || c == '_')
            b |= InWord;
        if (isSymbolChar(c))
            b |= InSymbolRun;
        if (c == 0 || c == '\r' || c == '\n' || c == '}' || c == '*')
            b |= CommentStop;
        bits[c] = b;
    }
    return bits;
}

inline constexpr std::array<quint8, 256> Continuations = makeContinuations();

// Bytes 128 to 255 of a source, and every character past them in a line of
// an editor's text, start and continue nothing.
template<typename Char>
inline quint8 charClass(Char c)
{
    if constexpr (sizeof(Char) == 1)
        return CharClasses[static_cast<unsigned char>(c)];
    else
        return c < 256 ? CharClasses[c] : quint8(SingleChar);
}

template<typename Char>
inline quint8 continuation(Char c)
{
    if constexpr (sizeof(Char) == 1)
        return Continuations[static_cast<unsigned char>(c)];
    else
        return c < 256 ? Continuations[c] : quint8(0);
}

} // namespace detail

// Takes the tokens of a text from left to right and hands each to a sink:
//   sink.token(TokenKind kind, const Char* first, const Char* last, TokenChars chars)
// for the characters [first, last), also when they are none: the converter
// writes the codes of an empty token all the same.
//
// The text is [begin, end) and must be followed by a NUL (QString's data and
// the converter's source are), which ends the scans of words, numbers and
// runs; a NUL before end is a character like another. The scan begins in
// `state` and leaves in it what is open at end: a whole source is scanned
// once from the empty state, a line of an editor from the state the line
// before it left.
template<typename Char, typename Sink>
class Scanner {
public:
    Scanner(const Char* begin, const Char* end, ScanState& state, Sink& sink, OpenStrings openStrings)
        : m_end(end)
        , m_state(state)
        , m_sink(sink)
        , m_openStrings(openStrings)
        , ScanPos(begin)
        , TokenStart(begin)
    {
    }

    void run()
    {
        if (m_state.comment != ScanState::NoComment)
            ScanComment(m_state.comment == ScanState::BraceComment ? '}' : ')');
        while (ScanPos < m_end)
            takeToken();
    }

private:
    void EmitToken(TokenChars chars = TokenChars::Any)
    {
        const auto kind = TokenKind(Kind);
        // Between tokens the kind in force is plain text.
        Kind = KindPlainText;
        m_sink.token(kind, TokenStart, ScanPos, chars);
        TokenStart = ScanPos;
    }

    bool continues(quint8 bit) const { return detail::continuation(*ScanPos) & bit; }

    void takeToken()
    {
        using namespace detail;
        switch (charClass(*ScanPos)) {
        case WhitespaceChar:
            Kind = KindWhitespace;
            do
                ++ScanPos;
            while (continues(InWhitespace));
            EmitToken(TokenChars::Plain);
            break;
        case LineEndChar:
            ScanLineEnd();
            break;
        case NumberSign:
            Kind = KindString;
            do
                ++ScanPos;
            while (continues(InNumberSignRun));
            EmitToken(TokenChars::Plain);
            break;
        case DollarSign:
            Kind = KindNumber;
            do
                ++ScanPos;
            while (continues(InDollarRun));
            EmitToken(TokenChars::Plain);
            break;
        case Quote:
            ScanString();
            break;
        case Digit:
            Kind = KindNumber;
            do
                ++ScanPos;
            while (continues(InNumber));
            EmitToken(TokenChars::Plain);
            break;
        case WordStart:
            ScanWord();
            break;
        case OpeningBrace:
            ScanComment('}');
            break;
        case SymbolChar:
            ScanSymbolRun();
            break;
        default:
            // Also a NUL inside the text: a character like any other, so
            // that nothing after it is lost.
            ++ScanPos;
            EmitToken();
            break;
        }
    }

    void ScanWord()
    {
        Kind = KindIdentifier;
        do
            ++ScanPos;
        while (continues(detail::InWord));
        const qsizetype length = ScanPos - TokenStart;
        if (length <= LongestReservedWord) {
            // Words are ASCII: every character of one fits a byte.
            char upperCased[LongestReservedWord];
            for (qsizetype i = 0; i < length; ++i) {
                const char c = char(TokenStart[i]);
                upperCased[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            }
            const std::string_view word(upperCased, std::size_t(length));
            if (isReservedWord(word))
                Kind = classifyReservedWord(word, m_state.inProperty);
        }
        EmitToken(TokenChars::Plain);
    }

    void ScanLineEnd()
    {
        // CR LF, a lone CR and a lone LF each end one line; a run of blank
        // lines gives one token per line.
        do {
            Kind = KindLineEnd;
            ScanPos += ScanPos[0] == '\r' && ScanPos[1] == '\n' ? 2 : 1;
            EmitToken(TokenChars::Plain);
        } while (*ScanPos == '\r' || *ScanPos == '\n');
    }

    void ScanString()
    {
        Kind = KindString;
        for (;;) {
            const auto c = *ScanPos;
            if (c == 0 || c == '\r' || c == '\n') {
                if (m_openStrings == OpenStrings::Fail)
                    throw Exception(QStringLiteral("Invalid string"));
                // Being typed: the string runs on to the line's end.
                while (ScanPos < m_end && *ScanPos != '\r' && *ScanPos != '\n')
                    ++ScanPos;
                EmitToken();
                return;
            }
            ++ScanPos;
            if (*ScanPos == '\'')
                break;
        }
        ++ScanPos;
        EmitToken();
    }

    // A brace comment ends after '}', a paren-star one after "*)". The search
    // for "*)" starts at the opening parenthesis, so "(*)" is complete. A
    // comment over several lines is written piece by piece, each line end as
    // its own token; one still open at the text's end is left in the state.
    void ScanComment(char closer)
    {
        m_state.comment = closer == '}' ? ScanState::BraceComment : ScanState::ParenComment;
        for (;;) {
            while (!continues(detail::CommentStop))
                ++ScanPos;
            const auto c = *ScanPos;
            if (c == '\r' || c == '\n') {
                if (ScanPos != TokenStart) {
                    Kind = KindComment;
                    EmitToken();
                }
                ScanLineEnd();
                continue;
            }
            if (c == 0) {
                if (ScanPos == m_end)
                    break;
                ++ScanPos;
                continue;
            }
            if (closer == '}' && c == '}') {
                ++ScanPos;
                m_state.comment = ScanState::NoComment;
                break;
            }
            if (closer == ')' && c == '*' && ScanPos[1] == ')') {
                ScanPos += 2;
                m_state.comment = ScanState::NoComment;
                break;
            }
            ++ScanPos;
        }
        Kind = KindComment;
        EmitToken();
    }

    void ScanLineComment()
    {
        Kind = KindComment;
        for (;;) {
            const auto c = *ScanPos;
            if (c == '\r' || c == '\n' || (c == 0 && ScanPos == m_end))
                break;
            ++ScanPos;
        }
        EmitToken();
    }

    void ScanSymbolRun()
    {
        Kind = KindSymbol;
        while (continues(detail::InSymbolRun)) {
            const auto c = *ScanPos;
            if (c == '(' && ScanPos[1] == '*') {
                EmitToken();
                ScanComment(')');
                EmitToken();
                return;
            }
            if (c == '/' && ScanPos[1] == '/') {
                EmitToken();
                ScanLineComment();
                EmitToken();
                return;
            }
            ++ScanPos;
        }
        EmitToken();
    }

    const Char* const m_end;
    ScanState& m_state;
    Sink& m_sink;
    const OpenStrings m_openStrings;
    const Char* ScanPos;
    const Char* TokenStart;
    quint8 Kind = KindPlainText;
};

// One token of a line: its characters' kind.
struct TokenRun {
    int start = 0;
    int length = 0;
    TokenKind kind = KindPlainText;
    bool operator==(const TokenRun&) const = default;
};

// Scans one line of an editor's text (a line holds no line end) that begins
// in `state`, as a string being typed is scanned: one that does not close
// runs to the line's end. Replaces `runs` by the line's tokens, empty ones
// left out and neighbours of one kind joined, and returns the state the
// line leaves for the next.
ScanState scanLine(const QString& line, ScanState state, std::vector<TokenRun>& runs);

} // namespace pascal
