#pragma once

#include "highlight/PascalScanner.h"
#include "platform/streams/TMemoryStream.h"

#include <QByteArray>
#include <QFlags>

#include <cstddef>
#include <string_view>

enum class HighlightStyle : quint8 {
    Bold = 1,
    Italic = 2,
    Underline = 4,
};
Q_DECLARE_FLAGS(HighlightStyles, HighlightStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(HighlightStyles)

// Turns the Pascal source that it holds into coloured RTF, in place.
//
// Use: construct, LoadHighlighting(3) for the IDE's colours and styles, load
// the source (LoadFromFile), ConvertToRtf; the stream then holds the RTF,
// positioned at its start, until the converter is destroyed. The RTF lives in
// the converter's output buffer, which the stream only shows: it stays valid
// for the converter's lifetime, not beyond.
//
// Token kinds, the index of every per-kind table here:
//   0 assembler (never produced by the scanner), 1 comment, 2 line end,
//   3 reserved word shown plain, 4 identifier, 5 reserved word, 6 number,
//   7 whitespace, 8 string, 9 symbol, 10 plain text.
class TPasConversion : public TMemoryStream {
public:
    static constexpr int ElementCount = 11;

    TPasConversion();
    ~TPasConversion() override;

    // Reads the highlight scheme of IDE version 2 or 3 from the current user's
    // registry and appends its colours and element codes. On failure the
    // elements handled before the failing one keep what they got.
    void LoadHighlighting(qint32 version);

    // The colour-table entry for a colour number: red in bits 0..7, green in
    // 8..15, blue in 16..23.
    QByteArray AddColorEntry(qint32 color) const;

    // Rebuilds the prefix and suffix of one element and gives it the next
    // colour number.
    void SetElementCodes(HighlightStyles styles, int kind);

    // Takes the colours and element codes of another converter's scheme, so
    // that another text converts as that converter's did.
    void copySchemeFrom(const TPasConversion& other);

    // Replaces the source held from the current position on by its RTF and
    // returns the number of source bytes converted. Fails with "Invalid string"
    // on a string literal that does not close on its line (the stream then
    // still holds the source) and with "conversions buffer to small" when the
    // output cannot grow.
    qint32 ConvertToRtf();

    // The state that the conversion builds, for inspection.
    bool inProperty() const { return InProperty; }
    const QByteArray& elementPrefix(int kind) const { return ElementPrefix[kind]; }
    const QByteArray& elementSuffix(int kind) const { return ElementSuffix[kind]; }
    const QByteArray& colorTable() const { return ColorTable; }
    qint32 colorCount() const { return ColorCount; }
    qint32 outputCapacity() const { return OutputCapacity; }
    qint32 outputLength() const { return OutputLength; }
    qint32 escapeCapacity() const { return EscapeCapacity; }

    // The converter's own buffers are (re)allocated through this function,
    // std::realloc unless replaced (null restores it), and released with
    // std::free; tests replace it to make allocation fail. Returns the
    // previous one.
    using Reallocator = void* (*)(void* block, std::size_t bytes);
    static Reallocator setReallocator(Reallocator reallocator);

private:
    // Hands the scanner's tokens to EmitToken.
    struct TokenWriter {
        TPasConversion& conversion;
        void token(pascal::TokenKind kind, const unsigned char* first, const unsigned char* last,
            pascal::TokenChars chars)
        {
            conversion.EmitToken(kind, first, last, chars);
        }
    };

    void EmitToken(pascal::TokenKind kind, const unsigned char* first, const unsigned char* last,
        pascal::TokenChars chars);
    void SetTokenCodes(pascal::TokenKind kind);
    void EscapeToken(const unsigned char* source, pascal::TokenChars chars);
    void AppendOutput(const char* text, qint64 length);

    void reserveOutput(qint64 length);
    void growEscapeBuffer(qint64 bytesNeeded);
    void updateCodeViews(int kind);

    bool InProperty = false;
    QByteArray ElementPrefix[ElementCount];
    QByteArray ElementSuffix[ElementCount];
    // The suffix of every kind as a token ends: the element suffix and the
    // colour reset, or the paragraph mark after a line end.
    QByteArray EmittedSuffix[ElementCount];
    std::string_view PrefixView[ElementCount];
    std::string_view SuffixView[ElementCount];
    // The current token's codes and text are views, into the element tables
    // and the escape buffer, so that writing a token allocates nothing.
    std::string_view TokenPrefix;
    std::string_view TokenText;
    std::string_view TokenSuffix;
    qint32 OutputLength = 0;
    qint32 TokenLength = 0;
    qint32 OutputCapacity = 0;
    // Bytes really allocated for OutputBuffer, at least OutputCapacity.
    qint64 OutputAllocated = 0;
    qint32 EscapeCapacity = 0;
    const unsigned char* SourceText = nullptr;
    char* OutputBuffer = nullptr;
    char* EscapeBuffer = nullptr;
    char* EscapeEnd = nullptr;
    char* EscapePos = nullptr;
    QByteArray ColorTable;
    qint32 ColorCount = 0;
};
