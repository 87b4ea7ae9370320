/*
 * Reads the text form of a component and replays it as FormSink events. The lexer keeps one token
 * of lookahead, its kind in m_token and its content in a few shared members, and next() overwrites
 * them. The parsing methods descend recursively through objects, properties and values, starting
 * on the first token of their construct. Events go out while the text is still being parsed, so a
 * sink may have received part of a form when an error is thrown. Errors leave read() with a line
 * number added to the message.
 */
#include "platform/forms/TextFormReader.h"

#include "platform/Exception.h"
#include "platform/forms/FormNumbers.h"

#include <array>
#include <limits>

namespace {

// Bytes above 127 count as letters, which matches isFormIdentifier and lets names in UTF-8 or an
// ANSI code page pass through unread.
bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || quint8(c) >= 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit; the lexer uses that as its stop condition.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Picks the narrowest signed width that holds the value: 127 is Int8, 128 is already Int16.
FormValueType integerType(qint64 value)
{
    if (value >= -128 && value <= 127)
        return FormValueType::Int8;
    if (value >= -32768 && value <= 32767)
        return FormValueType::Int16;
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return FormValueType::Int32;
    return FormValueType::Int64;
}

// Thrown by the reader's own checks, already carrying the line; anything
// else that a sink throws gets the line added on its way out.
class ParseError : public Exception {
public:
    using Exception::Exception;
};

} // namespace

// The text is held as a view, so the caller's bytes must outlive the reader.
TextFormReader::TextFormReader(QByteArrayView text)
    : m_text(text)
{
}

// Names the line where the current token starts, so call it before moving on from the offending
// token.
void TextFormReader::fail(const QString& what) const
{
    throw ParseError(QStringLiteral("%1 on line %2").arg(what).arg(m_tokenLine));
}

// For a sink call made after the tokens it stands for have been passed, so
// that a refusal names the line where the construct began.
void TextFormReader::refuseAt(int line, const Exception& refusal) const
{
    throw ParseError(QStringLiteral("%1 on line %2").arg(refusal.message()).arg(line));
}

void TextFormReader::read(FormSink& sink)
{
    m_sink = &sink;
    // A UTF-8 byte order mark is skipped here, since its bytes would otherwise count as letters of
    // the first word.
    m_pos = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    m_line = 1;
    try {
        next();
        parseObject(0);
        // A text holds exactly one root object; only blanks may follow its "end".
        if (m_token != Token::End)
            fail(QStringLiteral("End of text expected"));
    } catch (const ParseError&) {
        throw;
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("%1 on line %2").arg(e.message()).arg(m_tokenLine));
    }
}

// Skips blanks, then reads one token and leaves m_pos just behind it. At the end of the text it
// yields Token::End, however often it is called.
void TextFormReader::next()
{
    for (;;) {
        if (m_pos >= m_text.size()) {
            m_tokenLine = m_line;
            m_token = Token::End;
            return;
        }
        const char c = m_text[m_pos];
        if (c == '\n') {
            ++m_line;
            ++m_pos;
        } else if (c == '\r') {
            ++m_line;
            ++m_pos;
            // A CR followed by LF is one line end, so the LF is consumed here without being
            // counted again.
            if (m_pos < m_text.size() && m_text[m_pos] == '\n')
                ++m_pos;
        } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++m_pos;
        } else {
            break;
        }
    }
    // Taken before the token is read, because a binary block can move m_line on.
    m_tokenLine = m_line;
    const char c = m_text[m_pos];
    if (isLetter(c)) {
        const qsizetype start = m_pos;
        // Dots belong to the word, so "Font.Name" is a single identifier.
        while (m_pos < m_text.size()
            && (isLetter(m_text[m_pos]) || isDigit(m_text[m_pos]) || m_text[m_pos] == '.'))
            ++m_pos;
        m_value = m_text.sliced(start, m_pos - start).toByteArray();
        m_token = Token::Identifier;
    } else if (c == '\'' || c == '#') {
        lexString();
    } else if (isDigit(c) || c == '$' || c == '.'
        || (c == '-' && m_pos + 1 < m_text.size()
            && (isDigit(m_text[m_pos + 1]) || m_text[m_pos + 1] == '.' || m_text[m_pos + 1] == '$'
                || m_text.sliced(m_pos + 1).startsWith("INF")))) {
        lexNumber();
    } else if (c == '{') {
        lexBinary();
    } else {
        // Any other character becomes a symbol without being judged here; the parser refuses it
        // where it does not fit.
        m_symbol = c;
        m_token = Token::Symbol;
        ++m_pos;
    }
}

// One string token: quoted runs and #n escapes with nothing between them.
void TextFormReader::lexString()
{
    // Each quoted byte becomes one unit from 0 to 255 and is not decoded yet. m_rawHigh and
    // m_maxEscape record what parseString needs to choose between bytes and Unicode text.
    m_units.clear();
    m_rawHigh = false;
    m_maxEscape = 0;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == '\'') {
            ++m_pos;
            for (;;) {
                // A quoted run cannot cross a line end; longer strings are continued with "+".
                if (m_pos >= m_text.size() || m_text[m_pos] == '\r' || m_text[m_pos] == '\n')
                    fail(QStringLiteral("Unterminated string"));
                const char s = m_text[m_pos++];
                if (s == '\'') {
                    // A doubled quote stands for one quote character: 'It''s' gives It's.
                    if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                        ++m_pos;
                    } else {
                        break;
                    }
                }
                if (quint8(s) >= 0x80)
                    m_rawHigh = true;
                m_units.append(QChar(char16_t(quint8(s))));
            }
        } else if (c == '#') {
            ++m_pos;
            quint32 code = 0;
            int digits = 0;
            if (m_pos < m_text.size() && m_text[m_pos] == '$') {
                ++m_pos;
                // Accumulation stops once the code exceeds 0xFFFF, so a long run of digits cannot
                // wrap around to a valid code; the check below then refuses it. "#$41" and "#65"
                // both give the letter A.
                while (m_pos < m_text.size() && hexValue(m_text[m_pos]) >= 0 && code <= 0xFFFF) {
                    code = code * 16 + quint32(hexValue(m_text[m_pos++]));
                    ++digits;
                }
            } else {
                while (m_pos < m_text.size() && isDigit(m_text[m_pos]) && code <= 0xFFFF) {
                    code = code * 10 + quint32(m_text[m_pos++] - '0');
                    ++digits;
                }
            }
            if (digits == 0 || code > 0xFFFF)
                fail(QStringLiteral("Invalid character code"));
            m_maxEscape = qMax(m_maxEscape, char16_t(code));
            m_units.append(QChar(char16_t(code)));
        } else {
            break;
        }
    }
    m_token = Token::String;
}

void TextFormReader::lexNumber()
{
    const qsizetype start = m_pos;
    if (m_text[m_pos] == '-')
        ++m_pos;
    if (m_text.sliced(m_pos).startsWith("INF")) {
        // Minus infinity, as the writer spells it; plain INF and NAN read as
        // identifiers, which is what they look like.
        m_pos += 3;
        m_value = m_text.sliced(start, m_pos - start).toByteArray();
        m_token = Token::Float;
    } else if (m_pos < m_text.size() && m_text[m_pos] == '$') {
        ++m_pos;
        while (m_pos < m_text.size() && hexValue(m_text[m_pos]) >= 0)
            ++m_pos;
        // The sign and the "$" stay in the value; expectInteger separates them.
        m_value = m_text.sliced(start, m_pos - start).toByteArray();
        m_token = Token::Integer;
    } else {
        bool isFloat = false;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            isFloat = true;
            ++m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            isFloat = true;
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        // A letter s, c or d chooses the stored type and makes the token a float even without a
        // point, so "12c" is a currency amount. In the hex branch above, c and d are digits.
        if (m_pos < m_text.size()) {
            const char suffix = m_text[m_pos];
            if (suffix == 's' || suffix == 'S' || suffix == 'c' || suffix == 'C' || suffix == 'd'
                || suffix == 'D') {
                isFloat = true;
                ++m_pos;
            }
        }
        m_value = m_text.sliced(start, m_pos - start).toByteArray();
        m_token = isFloat ? Token::Float : Token::Integer;
    }
    // Without this, "12abc" would be read as a number followed by an identifier, and "1.2.3" as
    // two numbers.
    if (m_pos < m_text.size() && (isLetter(m_text[m_pos]) || isDigit(m_text[m_pos]) || m_text[m_pos] == '.'))
        fail(QStringLiteral("Invalid number"));
}

// Decodes a block of hex digits between braces in a single pass. Blanks and line ends may stand
// anywhere, even between the two digits of a byte.
void TextFormReader::lexBinary()
{
    // A block spans lines; its fault is reported where it was found.
    const auto invalidBinary = [this] {
        m_tokenLine = m_line;
        fail(QStringLiteral("Invalid binary value"));
    };
    ++m_pos;
    const qsizetype close = m_text.indexOf('}', m_pos);
    const qsizetype end = close < 0 ? m_text.size() : close;
    // Two digits make a byte, so half the remaining characters is the most the block can yield.
    // The writes through `out` rely on this bound, and the surplus is cut off at the end.
    m_value.resize((end - m_pos) / 2);
    char* out = m_value.data();
    const char* text = m_text.data();
    // Hex digits map to their value, blanks to kBlank, line ends to kLineEnd.
    static constexpr qint8 kInvalid = -1, kBlank = -2, kLineEnd = -3;
    // Built on first use and shared by later blocks, so that each character costs one table
    // lookup.
    static const auto classes = [] {
        std::array<qint8, 256> table;
        table.fill(kInvalid);
        for (int c = 0; c < 256; ++c) {
            if (hexValue(char(c)) >= 0)
                table[c] = qint8(hexValue(char(c)));
        }
        table[' '] = table['\t'] = table['\r'] = kBlank;
        table['\n'] = kLineEnd;
        return table;
    }();
    // Holds the first digit of a pair, or -1 between pairs. For "0A" it becomes 0, then the byte 0
    // * 16 + 10 is written.
    int high = -1;
    qsizetype pos = m_pos;
    for (; pos < end; ++pos) {
        const qint8 digit = classes[quint8(text[pos])];
        if (digit >= 0) {
            if (high < 0) {
                high = digit;
            } else {
                *out++ = char(high * 16 + digit);
                high = -1;
            }
        } else if (digit == kLineEnd || (text[pos] == '\r' && !(pos + 1 < end && text[pos + 1] == '\n'))) {
            ++m_line;
        } else if (digit == kInvalid) {
            m_pos = pos;
            invalidBinary();
        }
    }
    m_pos = pos;
    // Refuses a block without a closing brace and one with an odd number of digits.
    if (close < 0 || high >= 0)
        invalidBinary();
    m_value.truncate(out - m_value.data());
    ++m_pos;
    m_token = Token::Binary;
}

// Keywords are ordinary identifiers to the lexer, compared without regard to case. Only their
// position in the grammar makes them special.
bool TextFormReader::isKeyword(const char* word) const
{
    return m_token == Token::Identifier && m_value.compare(word, Qt::CaseInsensitive) == 0;
}

void TextFormReader::expectSymbol(char symbol)
{
    if (m_token != Token::Symbol || m_symbol != symbol)
        fail(QStringLiteral("'%1' expected").arg(QLatin1Char(symbol)));
    next();
}

QByteArray TextFormReader::expectIdentifier()
{
    if (m_token != Token::Identifier)
        fail(QStringLiteral("Identifier expected"));
    // Copied first, because next() overwrites m_value.
    QByteArray name = m_value;
    next();
    return name;
}

// Also reports the narrowest type for the value and moves past the token. Hex digits give a
// magnitude, not a bit pattern: "$FFFFFFFF" is 4294967295 and thus Int64, while "-$80" is -128 and
// Int8. A "$" without digits is refused as out of range.
qint64 TextFormReader::expectInteger(FormValueType& type)
{
    if (m_token != Token::Integer)
        fail(QStringLiteral("Integer expected"));
    bool ok = false;
    qint64 value = 0;
    const qsizetype dollar = m_value.indexOf('$');
    if (dollar >= 0) {
        const QByteArray digits = m_value.mid(dollar + 1);
        const quint64 magnitude = digits.toULongLong(&ok, 16);
        ok = ok && magnitude <= quint64(std::numeric_limits<qint64>::max());
        value = m_value.startsWith('-') ? -qint64(magnitude) : qint64(magnitude);
    } else {
        value = m_value.toLongLong(&ok);
    }
    if (!ok)
        fail(QStringLiteral("Integer out of range"));
    type = integerType(value);
    next();
    return value;
}

// Parses one object through its "end", including its children. The depth check comes first, so the
// recursion is bounded before anything is read.
void TextFormReader::parseObject(int depth)
{
    if (depth >= kFormMaxNesting)
        fail(QStringLiteral("Objects nested too deeply"));
    FormObjectHeader header;
    // The header is passed to the sink only after its tokens are consumed, when m_tokenLine may
    // already point at a later line.
    const int headerLine = m_tokenLine;
    if (isKeyword("inherited"))
        header.flags |= FormInherited;
    else if (isKeyword("inline"))
        header.flags |= FormInline;
    else if (!isKeyword("object"))
        fail(QStringLiteral("'object' expected"));
    next();
    header.className = expectIdentifier();
    // The first identifier is the class unless a colon follows, in which case it was the name:
    // "object Button1: TButton" against "object TButton".
    if (m_token == Token::Symbol && m_symbol == ':') {
        next();
        header.name = header.className;
        header.className = expectIdentifier();
    }
    if (m_token == Token::Symbol && m_symbol == '[') {
        next();
        header.flags |= FormChildPos;
        header.position = expectInteger(header.positionType);
        // A child position must fit in 32 bits.
        if (header.positionType == FormValueType::Int64)
            fail(QStringLiteral("Integer out of range"));
        expectSymbol(']');
    }
    try {
        m_sink->beginObject(header);
    } catch (const ParseError&) {
        throw;
    } catch (const Exception& e) {
        refuseAt(headerLine, e);
    }
    // Properties come before children: the call returns at the first child keyword or at "end",
    // and a property after a child fails the "end" check below.
    parseProperties(depth, false);
    while (isKeyword("object") || isKeyword("inherited") || isKeyword("inline"))
        parseObject(depth + 1);
    if (!isKeyword("end"))
        fail(QStringLiteral("'end' expected"));
    // Called while "end" is still the current token, so that a refusal names its line.
    m_sink->endObject();
    next();
}

// Reads "name = value" pairs and returns with the closing keyword still current, leaving it to the
// caller. Inside a collection item there are no child objects, so there "object", "inherited" and
// "inline" are plain property names.
void TextFormReader::parseProperties(int depth, bool inItem)
{
    for (;;) {
        if (m_token != Token::Identifier) {
            if (m_token == Token::End)
                fail(QStringLiteral("'end' expected"));
            fail(QStringLiteral("Identifier expected"));
        }
        if (isKeyword("end")
            || (!inItem && (isKeyword("object") || isKeyword("inherited") || isKeyword("inline"))))
            return;
        // The name has to be delivered before next() replaces m_value.
        m_sink->propertyName(m_value);
        next();
        expectSymbol('=');
        parseValue(depth + 1, false);
    }
}

// Depth counts indentation levels: a list passes one more to its elements, while a collection
// passes one more to parseProperties, which adds another for the values. The value of a root
// property starts at 1.
void TextFormReader::parseValue(int depth, bool inList)
{
    if (depth >= kFormMaxNesting)
        fail(QStringLiteral("Values nested too deeply"));
    switch (m_token) {
    case Token::String:
        parseString();
        return;
    case Token::Integer: {
        FormValueType type;
        const qint64 value = expectInteger(type);
        m_sink->integer(type, value);
        return;
    }
    case Token::Float:
        parseNumber();
        return;
    case Token::Binary:
        m_sink->binary(m_value);
        next();
        return;
    case Token::Identifier:
        if (isKeyword("False")) {
            m_sink->constant(FormValueType::False);
        } else if (isKeyword("True")) {
            m_sink->constant(FormValueType::True);
        } else if (isKeyword("nil")) {
            m_sink->constant(FormValueType::Nil);
        } else if (isKeyword("Null")) {
            // The Null tag is also what ends a list in the binary stream, so as an element it
            // would cut the list short.
            if (inList)
                fail(QStringLiteral("Null cannot be a list item"));
            m_sink->constant(FormValueType::Null);
        } else {
            // Any other word is passed on as an identifier, including plain INF and NAN.
            m_sink->identifier(m_value);
        }
        next();
        return;
    case Token::Symbol:
        break;
    case Token::End:
        fail(QStringLiteral("Invalid property value"));
    }
    switch (m_symbol) {
    case '[': {
        // Remembered because a set may span lines and is delivered only once its closing bracket
        // has been passed.
        const int setLine = m_tokenLine;
        next();
        QList<QByteArray> elements;
        // "[]" is a valid empty set. After a comma another identifier is required, so a trailing
        // comma fails.
        if (!(m_token == Token::Symbol && m_symbol == ']')) {
            for (;;) {
                elements.append(expectIdentifier());
                if (m_token == Token::Symbol && m_symbol == ',') {
                    next();
                    continue;
                }
                break;
            }
        }
        expectSymbol(']');
        try {
            m_sink->set(elements);
        } catch (const ParseError&) {
            throw;
        } catch (const Exception& e) {
            refuseAt(setLine, e);
        }
        return;
    }
    case '(':
        next();
        m_sink->beginList();
        // Elements follow one another without a separator, and each may itself be a list or a
        // collection.
        while (!(m_token == Token::Symbol && m_symbol == ')')) {
            if (m_token == Token::End)
                fail(QStringLiteral("')' expected"));
            parseValue(depth + 1, true);
        }
        m_sink->endList();
        next();
        return;
    case '<':
        next();
        m_sink->beginCollection();
        // Each item is the word "item", an optional order value in brackets, its properties and
        // its own "end".
        while (!(m_token == Token::Symbol && m_symbol == '>')) {
            if (!isKeyword("item"))
                fail(QStringLiteral("'item' expected"));
            next();
            bool hasOrder = false;
            FormValueType orderType = FormValueType::Int8;
            qint64 order = 0;
            if (m_token == Token::Symbol && m_symbol == '[') {
                next();
                hasOrder = true;
                order = expectInteger(orderType);
                // Like a child position, an order value is limited to 32 bits.
                if (orderType == FormValueType::Int64)
                    fail(QStringLiteral("Integer out of range"));
                expectSymbol(']');
            }
            m_sink->beginItem(hasOrder, orderType, order);
            parseProperties(depth + 1, true);
            m_sink->endItem();
            // Passes the item's "end", on which parseProperties stopped.
            next();
        }
        m_sink->endCollection();
        next();
        return;
    default:
        fail(QStringLiteral("Invalid property value"));
    }
}

// Joins the parts linked by "+" and decides how the whole string is stored. The type depends on
// all parts together, so it is chosen only after the last one.
void TextFormReader::parseString()
{
    // Copied out of the lexer's members, which the next string token resets.
    QString units = m_units;
    bool rawHigh = m_rawHigh;
    char16_t maxEscape = m_maxEscape;
    next();
    while (m_token == Token::Symbol && m_symbol == '+') {
        next();
        if (m_token != Token::String)
            fail(QStringLiteral("String expected"));
        units += m_units;
        rawHigh = rawHigh || m_rawHigh;
        maxEscape = qMax(maxEscape, m_maxEscape);
        next();
    }
    FormString value;
    // A code above 255 cannot be a byte, so it makes the string text. Codes from 128 to 255 are
    // ambiguous: alone, as in #233, they are read as Unicode, but next to raw high bytes they are
    // taken as bytes of the same code page.
    const bool unicode = maxEscape > 255 || (maxEscape > 127 && !rawHigh);
    if (unicode) {
        value.text = units;
        const QByteArray utf8 = units.toUtf8();
        // UTF-8 cannot hold a lone surrogate; UTF-16 keeps it as it came.
        value.type = utf8.size() < 2 * units.size() && QStringView(units).isValidUtf16()
            ? FormValueType::Utf8String
            : FormValueType::WString;
    } else {
        value.bytes.resize(units.size());
        for (qsizetype i = 0; i < units.size(); ++i)
            value.bytes[i] = char(units[i].unicode());
        // String has a single length byte, so more than 255 bytes need LString.
        value.type = value.bytes.size() > 255 ? FormValueType::LString : FormValueType::String;
    }
    m_sink->string(value);
}

void TextFormReader::parseNumber()
{
    // Only a view into m_value, so next() must wait until the number has been parsed.
    QByteArrayView spelling = m_value;
    const char suffix = spelling.back();
    FormFloat value;
    value.type = FormValueType::Extended;
    switch (suffix) {
    case 's':
    case 'S':
        value.type = FormValueType::Single;
        break;
    case 'c':
    case 'C':
        value.type = FormValueType::Currency;
        break;
    case 'd':
    case 'D':
        value.type = FormValueType::Date;
        break;
    default:
        break;
    }
    // The suffix is not part of the number and would make the parsers refuse it.
    if (value.type != FormValueType::Extended)
        spelling.chop(1);
    // Currency goes through its own parser, which keeps plain decimal amounts exact instead of
    // passing them through floating point.
    if (value.type == FormValueType::Currency) {
        const auto amount = FormNumbers::parseCurrency(spelling);
        if (!amount)
            fail(QStringLiteral("Invalid currency value"));
        value.currency = *amount;
    } else {
        std::optional<long double> number;
        // Each type is parsed at its own precision and then widened, which is exact. Parsing as
        // long double and narrowing later could round twice.
        if (value.type == FormValueType::Single)
            number = FormNumbers::parseSingle(spelling);
        else if (value.type == FormValueType::Date)
            number = FormNumbers::parseDouble(spelling);
        else
            number = FormNumbers::parseFloat(spelling);
        if (!number)
            fail(QStringLiteral("Invalid floating-point value"));
        value.value = *number;
    }
    m_sink->floating(value);
    next();
}
