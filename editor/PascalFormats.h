#pragma once

#include "highlight/PascalScanner.h"

#include <QTextCharFormat>

#include <array>

class TPasConversion;

// The character format of each token kind on a Pascal page: what the RTF
// reader makes of the converter's output for a token of that kind, with
// the scheme the page was opened with. Every token is written in the same
// state, the body's font and size with colour 0, so a kind's format does not
// depend on the tokens around it, and colouring a line with these gives it
// what opening the whole text anew would.
//
// With one exception: colour 0 is set by the end of the first token, so a
// plain reserved word, which sets no colour of its own, has none when it
// is the text's very first token.
class PascalFormats {
public:
    // From a converter whose highlighting is loaded; it is left as it is.
    static PascalFormats of(const TPasConversion& scheme);

    const QTextCharFormat& operator[](pascal::TokenKind kind) const { return m_formats[kind]; }

    // The format of a token that starts at the very start of the text.
    const QTextCharFormat& atTextStart(pascal::TokenKind kind) const
    {
        return kind == pascal::KindPlainReserved ? m_plainReservedFirst : m_formats[kind];
    }

private:
    PascalFormats() = default;

    std::array<QTextCharFormat, pascal::KindCount> m_formats;
    QTextCharFormat m_plainReservedFirst;
};
