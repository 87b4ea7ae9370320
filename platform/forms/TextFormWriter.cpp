/*
 * Turns sink events into text appended to m_out. The stack m_scopes tells which construct encloses
 * the next value, and m_level how deep the next line is indented; begin events raise both and end
 * events lower both, so calls have to be strictly nested. Values are framed by beforeValue and
 * afterValue, which look at the innermost scope to decide where lines break. Inside an object or
 * item, propertyName opens a line and the value that follows has to close it.
 */
#include "platform/forms/TextFormWriter.h"

#include "platform/forms/FormNumbers.h"

#include <cmath>

namespace {

constexpr qsizetype kPieceLength = 64; // characters per piece of a long string
constexpr qsizetype kBytesPerLine = 32; // of binary data, as 64 hex digits

} // namespace

void TextFormWriter::indent(int level)
{
    m_out.append(2 * level, ' ');
}

void TextFormWriter::newLine(int level)
{
    m_out.append("\r\n");
    indent(level);
}

void TextFormWriter::beforeValue()
{
    // Only the innermost scope counts: in a collection item that sits inside a list, the scope is
    // Item, so the value stays on the line of its name.
    if (!m_scopes.isEmpty() && m_scopes.last() == Scope::List)
        newLine(m_level);
}

// A property's value ends its line; a list item leaves the line to the next
// item or to the closing parenthesis.
void TextFormWriter::afterValue()
{
    if (m_scopes.isEmpty() || m_scopes.last() != Scope::List)
        m_out.append("\r\n");
}

void TextFormWriter::beginObject(const FormObjectHeader& header)
{
    indent(m_level);
    // Inherited wins when both flags are set, since only one keyword can open the line.
    if (header.flags & FormInherited)
        m_out.append("inherited ");
    else if (header.flags & FormInline)
        m_out.append("inline ");
    else
        m_out.append("object ");
    if (!header.name.isEmpty())
        m_out.append(header.name + ": ");
    m_out.append(header.className);
    if (header.flags & FormChildPos)
        m_out.append(" [" + QByteArray::number(header.position) + ']');
    m_out.append("\r\n");
    m_scopes.append(Scope::Object);
    ++m_level;
}

void TextFormWriter::endObject()
{
    // Scope and level go back first, so that "end" lines up with the header that beginObject
    // wrote.
    m_scopes.removeLast();
    --m_level;
    indent(m_level);
    m_out.append("end\r\n");
}

void TextFormWriter::propertyName(QByteArrayView name)
{
    indent(m_level);
    m_out.append(name);
    m_out.append(" = ");
}

void TextFormWriter::constant(FormValueType type)
{
    beforeValue();
    switch (type) {
    case FormValueType::False:
        m_out.append("False");
        break;
    case FormValueType::True:
        m_out.append("True");
        break;
    case FormValueType::Nil:
        m_out.append("nil");
        break;
    // Whatever is not False, True or Nil ends up here and is spelled Null.
    default:
        m_out.append("Null");
        break;
    }
    afterValue();
}

void TextFormWriter::integer(FormValueType, qint64 value)
{
    beforeValue();
    m_out.append(QByteArray::number(value));
    afterValue();
}

void TextFormWriter::floating(const FormFloat& value)
{
    beforeValue();
    // Currency is left out of the test because its number is in value.currency, not value.value.
    // An infinity or NaN gets no suffix, so a Single or Date one no longer shows its type.
    if (value.type != FormValueType::Currency && !std::isfinite(value.value)) {
        m_out.append(FormNumbers::formatExtended(value.value));
        afterValue();
        return;
    }
    switch (value.type) {
    case FormValueType::Single:
        m_out.append(FormNumbers::formatGeneral(value.value, 24) + 's');
        break;
    case FormValueType::Currency:
        m_out.append(FormNumbers::formatCurrency(value.currency) + 'c');
        break;
    case FormValueType::Date:
        m_out.append(FormNumbers::formatGeneral(value.value, 53) + 'd');
        break;
    default:
        m_out.append(FormNumbers::formatExtended(value.value));
        break;
    }
    afterValue();
}

// Alternates quoted runs with # escapes, one number per unit. For example, it's becomes
// 'it'#39's', and a character outside the BMP gives two escapes, one per surrogate.
template<typename Unit, typename Printable>
void TextFormWriter::writeString(const Unit* units, qsizetype length, Printable printable)
{
    if (length == 0) {
        m_out.append("''");
        return;
    }
    const int level = m_level + 1;
    // Counted in units, not in characters written: 64 units stay behind the property name, while
    // 65 start on a fresh line, one level deeper, as pieces of 64 and 1.
    if (length > kPieceLength)
        newLine(level);
    qsizetype i = 0;
    qsizetype pieceStart = 0;
    while (i < length) {
        if (printable(units[i])) {
            m_out.append('\'');
            // The limit runs from pieceStart, not from the opening quote, so escapes use up the
            // piece too: after 10 of them a quoted run stops at 54 characters.
            do {
                m_out.append(char(units[i]));
                ++i;
            } while (i < length && printable(units[i]) && i - pieceStart < kPieceLength);
            m_out.append('\'');
        } else {
            m_out.append('#');
            m_out.append(QByteArray::number(quint32(units[i])));
            ++i;
        }
        // The second condition keeps a string of exactly 128 units from ending in a " +" with
        // nothing after it.
        if (i - pieceStart >= kPieceLength && i < length) {
            m_out.append(" +");
            newLine(level);
            pieceStart = i;
        }
    }
}

void TextFormWriter::string(const FormString& value)
{
    beforeValue();
    if (value.type == FormValueType::String || value.type == FormValueType::LString) {
        // Unsigned bytes keep those above 127 from turning negative, which would fail the b >= 32
        // test and escape them.
        const auto* bytes = reinterpret_cast<const quint8*>(value.bytes.constData());
        writeString(bytes, value.bytes.size(), [](quint8 b) { return b >= 32 && b != 127 && b != '\''; });
    } else {
        writeString(value.text.utf16(), value.text.size(),
            [](char16_t c) { return c >= 32 && c < 127 && c != '\''; });
    }
    afterValue();
}

void TextFormWriter::identifier(QByteArrayView name)
{
    beforeValue();
    m_out.append(name);
    afterValue();
}

void TextFormWriter::binary(QByteArrayView data)
{
    beforeValue();
    m_out.append('{');
    // 31 bytes stay behind the brace as 62 digits; 32 already get a line of their own, and 33 make
    // a line of 64 digits and one of 2. Empty data gives {}.
    const bool multiLine = data.size() >= kBytesPerLine;
    for (qsizetype at = 0; at < data.size(); at += kBytesPerLine) {
        if (multiLine)
            newLine(m_level + 1);
        const qsizetype end = qMin(at + kBytesPerLine, data.size());
        char digits[2 * kBytesPerLine];
        char* out = digits;
        for (qsizetype i = at; i < end; ++i) {
            *out++ = "0123456789ABCDEF"[quint8(data[i]) >> 4];
            *out++ = "0123456789ABCDEF"[quint8(data[i]) & 15];
        }
        m_out.append(digits, out - digits);
    }
    m_out.append('}');
    afterValue();
}

void TextFormWriter::set(const QList<QByteArray>& elements)
{
    beforeValue();
    m_out.append('[');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            m_out.append(", ");
        m_out.append(elements[i]);
    }
    m_out.append(']');
    afterValue();
}

void TextFormWriter::beginList()
{
    beforeValue();
    m_out.append('(');
    m_scopes.append(Scope::List);
    ++m_level;
}

void TextFormWriter::endList()
{
    // The list's own scope has to be gone before afterValue runs, which then sees what encloses
    // the list: a property's line ends here, while a nested list leaves it open.
    m_scopes.removeLast();
    --m_level;
    m_out.append(')');
    afterValue();
}

void TextFormWriter::beginCollection()
{
    beforeValue();
    m_out.append('<');
    m_scopes.append(Scope::Collection);
    ++m_level;
}

void TextFormWriter::beginItem(bool hasOrder, FormValueType, qint64 order)
{
    // Neither the opening < nor the previous item's end closes its line, so the break comes from
    // here.
    newLine(m_level);
    m_out.append("item");
    if (hasOrder)
        m_out.append(" [" + QByteArray::number(order) + ']');
    m_out.append("\r\n");
    m_scopes.append(Scope::Item);
    ++m_level;
}

void TextFormWriter::endItem()
{
    m_scopes.removeLast();
    --m_level;
    indent(m_level);
    // No line end follows, so that endCollection can put > right behind the last end.
    m_out.append("end");
}

void TextFormWriter::endCollection()
{
    m_scopes.removeLast();
    --m_level;
    m_out.append('>');
    afterValue();
}
