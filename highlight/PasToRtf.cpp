/*
 * Converts Pascal source held in a memory stream into coloured RTF. LoadHighlighting or
 * copySchemeFrom first fills the tables of codes per token kind; this has to precede ConvertToRtf,
 * which writes the colour table ahead of the first token. The scanner then walks the source and
 * hands its tokens to EmitToken, which escapes the text, wraps it in its kind's codes and adds it
 * to the output buffer. Output and escape buffers grow through one shared reallocator, and a
 * failed growth throws. Finally the stream is set to show the output buffer in place of the
 * source.
 */
#include "highlight/PasToRtf.h"

#include "highlight/PascalScanner.h"

#include "platform/Exception.h"
#include "platform/registry/TRegIniFile.h"

#include <QScopeGuard>
#include <QStringList>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace pascal;

namespace {

// The registry value of each kind; the two line-end and plain-word kinds
// are not configurable.
constexpr const char* HighlightElements[TPasConversion::ElementCount] = {
    "Assembler",
    "Comment",
    "IGNORE",
    "IGNORE",
    "Identifier",
    "Reserved_Word",
    "Number",
    "Whitespace",
    "String",
    "Symbol",
    "Plain_Text",
};

// Splits into seven items, of which LoadHighlighting reads two: item 0, the colour, gives black,
// and the empty item 2 gives no styles.
constexpr const char* DefaultElementValue = "0,0,,0,0,0,0";

// The bytes that escaping adds for each byte: a backslash before a
// backslash or a brace, \'00 in place of a NUL.
constexpr std::array<quint8, 256> makeEscapeExtra()
{
    std::array<quint8, 256> extra {};
    extra['\\'] = 1;
    extra['{'] = 1;
    extra['}'] = 1;
    // Four characters replace the one NUL, so three are added.
    extra[0] = 3;
    return extra;
}

constexpr std::array<quint8, 256> EscapeExtra = makeEscapeExtra();

// The group opened by the first brace spans the colour table and the body; the closing brace in
// RtfClosing ends it.
constexpr std::string_view RtfHeader = "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS SansSerif;}"
                                       "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fmodern Courier New;}}\r\n";
// Black takes entry 0, so the scheme's colours count from 1 and \cf0 returns to black.
constexpr std::string_view ColorTableStart = "{\\colortbl\\red0\\green0\\blue0;";
constexpr std::string_view ColorTableEnd = "}\r\n";
// Selects font 2 of the header at 10 points (\fs counts half points). The final space only ends
// the control word and is not shown as text.
constexpr std::string_view BodyStart = "\\deflang1033\\pard\\plain\\f2\\fs20 ";
constexpr std::string_view RtfClosing = "\r\n\\par }{\r\n";
constexpr std::string_view ColorReset = "\\cf0";
constexpr std::string_view ParagraphMark = "\\par ";

constexpr qint32 OutputGrowth = 16384;
constexpr qint32 EscapeGrowth = 1024;

// A null block makes this a plain allocation, which the constructor and the first conversion rely
// on. A replacement has to do the same and return memory that std::free can release.
void* standardRealloc(void* block, std::size_t bytes)
{
    return std::realloc(block, bytes);
}

// One pointer shared by all converters, so replacing it also affects those already constructed.
TPasConversion::Reallocator& reallocator()
{
    static TPasConversion::Reallocator function = standardRealloc;
    return function;
}

[[noreturn]] void outOfMemory()
{
    throw Exception(QStringLiteral("Out of memory"));
}

[[noreturn]] void listIndexOutOfBounds(int index)
{
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Splits a text into items as a string list's comma text does: items are
// separated by commas or by blanks and control characters, and an item in
// double quotes may hold both (a doubled quote standing for one).
QStringList splitCommaText(const QString& text)
{
    QStringList items;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    const auto blank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    // The text ends at its first NUL, as a terminated string would.
    const QChar* stop = p;
    while (stop < end && stop->unicode() != 0)
        ++stop;

    while (p < stop && blank(*p))
        ++p;
    while (p < stop) {
        QString item;
        if (*p == QLatin1Char('"')) {
            ++p;
            while (p < stop) {
                if (*p == QLatin1Char('"')) {
                    // A doubled quote adds one quote and the item goes on: "a""b" in the text
                    // gives a"b. An item whose closing quote is missing runs to the end.
                    if (p + 1 < stop && p[1] == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.append(*p++);
            }
        } else {
            const QChar* first = p;
            while (p < stop && p->unicode() > 32 && *p != QLatin1Char(','))
                ++p;
            // Empty when the item starts at a comma, so "0,,B" keeps its middle item and the later
            // ones keep their index.
            item = QString(first, p - first);
        }
        items.append(item);
        while (p < stop && blank(*p))
            ++p;
        // At most one comma is taken per item, so the next comma yields an empty item. A comma at
        // the very end adds none: "a," is one item.
        if (p < stop && *p == QLatin1Char(',')) {
            ++p;
            while (p < stop && blank(*p))
                ++p;
        }
    }
    return items;
}

// A signed 32-bit number in decimal, or in hex after "$" or "0x"; blanks may
// lead. A hex number is taken as the bit pattern, so "$FFFFFFFF" is -1.
qint32 strToInt(const QString& text)
{
    const auto invalid
        = [&text]() { return Exception(QStringLiteral("'%1' is not a valid integer value").arg(text)); };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    // The sign comes before the hex prefix, so "-$10" is -16.
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Rejects an empty text and a sign or prefix without digits, such as "-" or "$".
    if (i == n)
        throw invalid();
    quint64 value = 0;
    // The limit applies to the magnitude: a minus sign allows one more in decimal, 2147483648,
    // which is the lowest 32-bit number.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            throw invalid();
        // Checking after every digit keeps the value within 32 bits before the next
        // multiplication, so the 64-bit product cannot wrap, however long the text.
        value = value * quint64(base) + quint64(d);
        if (value > limit)
            throw invalid();
    }
    const auto bits = quint32(value);
    // Negating as unsigned avoids signed overflow: for "-2147483648" the bits 0x80000000 negate to
    // themselves and read as the lowest number.
    return negative ? qint32(0u - bits) : qint32(bits);
}

} // namespace

TPasConversion::Reallocator TPasConversion::setReallocator(Reallocator function)
{
    Reallocator previous = reallocator();
    reallocator() = function ? function : standardRealloc;
    return previous;
}

TPasConversion::TPasConversion()
{
    EscapeBuffer = static_cast<char*>(reallocator()(nullptr, EscapeGrowth));
    if (!EscapeBuffer)
        outOfMemory();
    EscapeCapacity = EscapeGrowth;
    EscapeEnd = EscapeBuffer + EscapeCapacity - 1;
    EscapePos = EscapeBuffer;
    // Without a scheme a token has no prefix and just ends in the reset to colour 0.
    for (int kind = 0; kind < ElementCount; ++kind)
        EmittedSuffix[kind] = QByteArray(ColorReset.data(), qsizetype(ColorReset.size()));
    // A line end closes with the paragraph mark instead, and SetElementCodes leaves it that way.
    EmittedSuffix[KindLineEnd] = QByteArray(ParagraphMark.data(), qsizetype(ParagraphMark.size()));
    for (int kind = 0; kind < ElementCount; ++kind)
        updateCodeViews(kind);
}

TPasConversion::~TPasConversion()
{
    // The output buffer is still null if nothing was converted, which free accepts.
    std::free(EscapeBuffer);
    std::free(OutputBuffer);
}

void TPasConversion::LoadHighlighting(qint32 version)
{
    QString key;
    if (version == 2)
        key = QStringLiteral("Software\\Borland\\Delphi\\2.0");
    else if (version == 3)
        key = QStringLiteral("Software\\Borland\\Delphi\\3.0");
    else
        throw Exception(QStringLiteral("Only syntax highlighting from Delphi 2 and 3 are supported"));

    const TRegIniFile registry(key);
    for (int kind = 0; kind < ElementCount; ++kind) {
        const QString name = QString::fromLatin1(HighlightElements[kind]);
        if (name == QLatin1String("IGNORE"))
            continue;
        const QString value = registry.ReadString(
            QStringLiteral("HighLight"), name, QString::fromLatin1(DefaultElementValue));
        const QStringList items = splitCommaText(value);
        if (items.isEmpty())
            listIndexOutOfBounds(0);
        // The entry added here and the number that SetElementCodes assigns below must stay in
        // step. The skipped kinds take neither, so in a first load kinds 0, 1 and 4 get \cf1, \cf2
        // and \cf3.
        ColorTable += AddColorEntry(strToInt(items.at(0)));
        if (items.size() <= 2)
            listIndexOutOfBounds(2);
        const QString& styleItem = items.at(2);
        // Capital letters anywhere in the item count, in any order: "BI" is bold and italic, while
        // "b" sets nothing.
        HighlightStyles styles;
        if (styleItem.contains(QLatin1Char('B')))
            styles |= HighlightStyle::Bold;
        if (styleItem.contains(QLatin1Char('I')))
            styles |= HighlightStyle::Italic;
        if (styleItem.contains(QLatin1Char('U')))
            styles |= HighlightStyle::Underline;
        SetElementCodes(styles, kind);
    }
}

QByteArray TPasConversion::AddColorEntry(qint32 color) const
{
    // Bits 24 to 31 are dropped. For example, 0xFF8000 gives red 0, green 128, blue 255.
    const auto bits = quint32(color);
    return "\\red" + QByteArray::number(bits & 0xFF) + "\\green" + QByteArray::number((bits >> 8) & 0xFF)
        + "\\blue" + QByteArray::number((bits >> 16) & 0xFF) + ';';
}

// The braces confine the styles to the token. Bold as the fourth colour gives the prefix "{\b \cf4
// " and the suffix "}", emitted as "}\cf0".
void TPasConversion::SetElementCodes(HighlightStyles styles, int kind)
{
    if (kind < 0 || kind >= ElementCount)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(kind));
    QByteArray& prefix = ElementPrefix[kind];
    QByteArray& suffix = ElementSuffix[kind];
    prefix.clear();
    suffix.clear();
    if (styles & HighlightStyle::Bold)
        prefix += "\\b ";
    if (styles & HighlightStyle::Italic)
        prefix += "\\i ";
    // RTF's underline is \ul; a bare \u would start a Unicode escape and
    // swallow the text after it.
    if (styles & HighlightStyle::Underline)
        prefix += "\\ul ";
    if (!prefix.isEmpty()) {
        prefix.prepend('{');
        suffix = "}";
    }
    // Counted up before use because entry 0 is the fixed black.
    ++ColorCount;
    prefix += "\\cf" + QByteArray::number(ColorCount) + ' ';
    if (kind != KindLineEnd)
        EmittedSuffix[kind] = suffix + QByteArray(ColorReset.data(), qsizetype(ColorReset.size()));
    updateCodeViews(kind);
}

void TPasConversion::copySchemeFrom(const TPasConversion& other)
{
    for (int kind = 0; kind < ElementCount; ++kind) {
        ElementPrefix[kind] = other.ElementPrefix[kind];
        ElementSuffix[kind] = other.ElementSuffix[kind];
        EmittedSuffix[kind] = other.EmittedSuffix[kind];
        // The views must look into this converter's own arrays; views copied from the other could
        // dangle once it changes or goes.
        updateCodeViews(kind);
    }
    // Replaced together with the codes, since the numbers in the prefixes are positions in this
    // table.
    ColorTable = other.ColorTable;
    ColorCount = other.ColorCount;
}

// The views hold bare pointers, so this must run after every change to a kind's prefix or emitted
// suffix, or tokens would be written from stale memory.
void TPasConversion::updateCodeViews(int kind)
{
    PrefixView[kind]
        = std::string_view(ElementPrefix[kind].constData(), std::size_t(ElementPrefix[kind].size()));
    SuffixView[kind]
        = std::string_view(EmittedSuffix[kind].constData(), std::size_t(EmittedSuffix[kind].size()));
}

qint32 TPasConversion::ConvertToRtf()
{
    // The source must be in the stream's own storage with room for the NUL
    // behind it; after an earlier conversion the content is our own output
    // buffer, which is about to be reallocated.
    const qint64 size = Size();
    if (size + 3 > std::numeric_limits<qint32>::max())
        throw Exception(QStringLiteral("conversions buffer to small"));
    ReserveOwnStorage(size + 1);

    // Just a starting size; the header alone may exceed it, and reserveOutput then grows it.
    OutputCapacity = qint32(size + 3);
    // Kept apart from the member until checked: a failed realloc leaves the old block allocated,
    // and the destructor must still find it.
    char* buffer = static_cast<char*>(reallocator()(OutputBuffer, std::size_t(OutputCapacity)));
    if (!buffer)
        outOfMemory();
    OutputBuffer = buffer;
    OutputAllocated = OutputCapacity;
    OutputLength = 0;
    OutputBuffer[0] = '\0';

    AppendOutput(RtfHeader.data(), qint64(RtfHeader.size()));
    {
        // One text, as the colour table is written in one piece.
        reserveOutput(qint64(ColorTableStart.size()) + ColorTable.size() + qint64(ColorTableEnd.size()));
        AppendOutput(ColorTableStart.data(), qint64(ColorTableStart.size()));
        AppendOutput(ColorTable.constData(), ColorTable.size());
        AppendOutput(ColorTableEnd.data(), qint64(ColorTableEnd.size()));
    }
    AppendOutput(BodyStart.data(), qint64(BodyStart.size()));

    auto* memory = static_cast<unsigned char*>(Memory());
    // Moves what follows the current position to the front of the storage, so n may be less than
    // the stream's size.
    const qint64 n = Read(memory, Size());
    // Uses the extra byte reserved above, as n is at most the size.
    memory[n] = '\0';
    SourceText = memory;

    if (n > 0) {
        ScanState state;
        // The property context carries over from an earlier conversion; the rest of the state
        // starts afresh.
        state.inProperty = InProperty;
        TokenWriter writer {*this};
        Scanner<unsigned char, TokenWriter> scanner(memory, memory + n, state, writer, OpenStrings::Fail);
        // A failure leaves the property context where the scan had taken it.
        const auto keepContext = qScopeGuard([&] { InProperty = state.inProperty; });
        scanner.run();
        AppendOutput(RtfClosing.data(), qint64(RtfClosing.size()));
    }

    // The source may go only now, because the scanner and unescaped tokens read straight from its
    // storage.
    Clear();
    // The last byte written stays out of the stream.
    SetPointer(OutputBuffer, OutputLength - 1);
    // Counts source bytes, not the length of the RTF.
    return qint32(n);
}

void TPasConversion::EmitToken(
    TokenKind kind, const unsigned char* first, const unsigned char* last, TokenChars chars)
{
    // Set first, because EscapeToken takes the length from this member.
    TokenLength = qint32(last - first);
    EscapeToken(first, chars);
    SetTokenCodes(kind);
    // Prefix, text and suffix go out as one text.
    const qint64 length = qint64(TokenPrefix.size() + TokenText.size() + TokenSuffix.size());
    // Equality also grows, leaving a byte for the NUL: with 90 of 100 bytes used, a text of 10
    // needs more room.
    if (OutputLength + length >= OutputCapacity)
        reserveOutput(length);
    // Taken after the reservation, which may move the buffer.
    char* out = OutputBuffer + OutputLength;
    std::memcpy(out, TokenPrefix.data(), TokenPrefix.size());
    out += TokenPrefix.size();
    std::memcpy(out, TokenText.data(), TokenText.size());
    out += TokenText.size();
    std::memcpy(out, TokenSuffix.data(), TokenSuffix.size());
    OutputLength += qint32(length);
    OutputBuffer[OutputLength] = '\0';
}

void TPasConversion::SetTokenCodes(TokenKind kind)
{
    TokenPrefix = PrefixView[kind];
    TokenSuffix = SuffixView[kind];
}

void TPasConversion::EscapeToken(const unsigned char* source, TokenChars chars)
{
    const qint64 length = TokenLength;
    qint64 extra = 0;
    // For other tokens the count stays 0 and the text goes out as it is, so the scanner may mark
    // them so only if they hold no backslash, brace or NUL.
    if (chars == TokenChars::Any) {
        for (qint64 i = 0; i < length; ++i)
            extra += EscapeExtra[source[i]];
    }
    // Room for the escaped text and its terminator, grown in whole steps, also
    // when the text needs no escaping and is taken from the source as it is.
    if (length + extra + 1 > EscapeCapacity)
        growEscapeBuffer(length + extra + 1);
    // The view points into the source, which stays in place until the scan is over.
    if (extra == 0) {
        TokenText = std::string_view(reinterpret_cast<const char*>(source), std::size_t(length));
        return;
    }
    // For instance, {a} has 3 bytes and 2 extra: it becomes \{a\}, and with the terminator takes
    // 6.
    char* out = EscapeBuffer;
    for (qint64 i = 0; i < length; ++i) {
        const unsigned char c = source[i];
        if (c == '\\' || c == '{' || c == '}') {
            *out++ = '\\';
            *out++ = char(c);
        } else if (c == 0) {
            std::memcpy(out, "\\'00", 4);
            out += 4;
        } else {
            *out++ = char(c);
        }
    }
    *out = '\0';
    EscapePos = out;
    // Valid until the next token that needs escaping overwrites the buffer.
    TokenText = std::string_view(EscapeBuffer, std::size_t(out - EscapeBuffer));
}

void TPasConversion::growEscapeBuffer(qint64 bytesNeeded)
{
    qint64 capacity = EscapeCapacity;
    // Whole steps of 1024: a need of 2500 bytes gives 3072.
    while (capacity < bytesNeeded)
        capacity += EscapeGrowth;
    if (capacity > std::numeric_limits<qint32>::max())
        outOfMemory();
    char* buffer = static_cast<char*>(reallocator()(EscapeBuffer, std::size_t(capacity)));
    if (!buffer)
        outOfMemory();
    EscapeBuffer = buffer;
    EscapeCapacity = qint32(capacity);
    EscapeEnd = EscapeBuffer + EscapeCapacity - 1;
}

void TPasConversion::reserveOutput(qint64 length)
{
    if (length == 0 || OutputLength + length < OutputCapacity)
        return;
    // Adding one after the division makes the new capacity strictly greater than the text's end,
    // even when the shortfall is an exact multiple of the step. A shortfall of 0 adds one step,
    // one of 16384 adds two.
    const qint64 steps = (OutputLength + length - OutputCapacity) / OutputGrowth + 1;
    const qint64 capacity = OutputCapacity + steps * OutputGrowth;
    if (capacity > std::numeric_limits<qint32>::max())
        throw Exception(QStringLiteral("conversions buffer to small"));
    // The capacity grows in fixed steps, but the block beneath it grows by
    // half each time: reallocating a large output in 16 KB steps would copy
    // it over and over.
    if (capacity > OutputAllocated) {
        // With capacity and allocation both at 100000, one step asks for 116384 but 150000 are
        // allocated, so the next two steps need no reallocation. The cap cannot cut below the
        // capacity, which was checked against the same maximum.
        const qint64 allocated = qMin<qint64>(
            qMax(capacity, OutputAllocated + OutputAllocated / 2), std::numeric_limits<qint32>::max());
        char* buffer = static_cast<char*>(reallocator()(OutputBuffer, std::size_t(allocated)));
        if (!buffer)
            throw Exception(QStringLiteral("conversions buffer to small"));
        OutputBuffer = buffer;
        OutputAllocated = allocated;
    }
    OutputCapacity = qint32(capacity);
}

// The text must not lie in the output buffer itself, since reserving may move that buffer before
// the copy.
void TPasConversion::AppendOutput(const char* text, qint64 length)
{
    if (length == 0)
        return;
    reserveOutput(length);
    std::memcpy(OutputBuffer + OutputLength, text, std::size_t(length));
    OutputLength += qint32(length);
    OutputBuffer[OutputLength] = '\0';
}
