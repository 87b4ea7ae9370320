/*
 * Builds a binary component stream in memory from a sequence of sink events and refuses events
 * that come in an order the format cannot express. The stack m_scopes holds the constructs still
 * open, and the begin and end calls push and pop it. propertyName sets m_valuePending, and the
 * next value clears it through beforeValue before writing its tag and content. Once the root
 * object ends, m_complete bars a second one. A refusal can come after part of a value has been
 * appended, so the output is usable only when no call has thrown.
 */
#include "platform/forms/BinaryFormWriter.h"

#include "platform/Exception.h"
#include "platform/forms/FormNumbers.h"

#include <cstring>
#include <limits>

namespace {

[[noreturn]] void refuse(const QString& what)
{
    throw Exception(what);
}

} // namespace

BinaryFormWriter::BinaryFormWriter()
{
    m_out = "TPF0";
}

void BinaryFormWriter::tag(FormValueType type)
{
    m_out.append(char(type));
}

// Appends the low size bytes, least significant first: 0x1234 with size 2 goes out as 34 12. The
// cast to char drops the higher bits.
void BinaryFormWriter::writeLittle(quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        m_out.append(char(value >> (8 * i)));
}

void BinaryFormWriter::writeInteger(FormValueType type, qint64 value)
{
    int size = 0;
    switch (type) {
    case FormValueType::Int8:
        size = 1;
        break;
    case FormValueType::Int16:
        size = 2;
        break;
    case FormValueType::Int32:
        size = 4;
        break;
    case FormValueType::Int64:
        size = 8;
        break;
    default:
        refuse(QStringLiteral("Invalid integer type"));
    }
    // One byte gives a limit of 128, so -128 to 127 pass. Int64 skips the test: each qint64 fits
    // it, and its limit of 2 to the 63rd could not be held in a qint64.
    if (size < 8) {
        const qint64 limit = qint64(1) << (8 * size - 1);
        if (value < -limit || value >= limit)
            refuse(QStringLiteral("Integer %1 does not fit its type").arg(value));
    }
    // The tag follows the range check, so a number that does not fit adds no bytes here.
    tag(type);
    writeLittle(quint64(value), size);
}

void BinaryFormWriter::writeShortString(QByteArrayView text, const char* what)
{
    // The length has to fit one unsigned byte. An empty text is accepted and becomes a lone zero,
    // so callers must refuse it where a zero would end a run, as propertyName and set do.
    if (text.size() > 255)
        refuse(QStringLiteral("%1 longer than 255 bytes").arg(QLatin1String(what)));
    m_out.append(char(text.size()));
    m_out.append(text);
}

void BinaryFormWriter::writeLength(qsizetype length)
{
    // The length field has four bytes, and lengths are kept to what a signed 32-bit number can
    // hold, 2147483647.
    if (length > std::numeric_limits<qint32>::max())
        refuse(QStringLiteral("Value too long for a form stream"));
    writeLittle(quint64(length), 4);
}

// The binary form ends an object's properties with a zero byte before its
// first child, so the first child, or the object's end, closes them.
void BinaryFormWriter::closeProperties()
{
    // Does nothing once the scope is ObjectChildren, so the zero byte is written once per object,
    // however many children follow.
    if (!m_scopes.isEmpty() && m_scopes.last() == Scope::Object) {
        m_out.append('\0');
        m_scopes.last() = Scope::ObjectChildren;
    }
}

// Decides whether a value may come now. A property's value uses up the pending flag, so a second
// value after one name is refused; without a pending name, only a list that is the innermost open
// scope takes values.
void BinaryFormWriter::beforeValue()
{
    if (m_valuePending) {
        m_valuePending = false;
        return;
    }
    if (m_scopes.isEmpty() || m_scopes.last() != Scope::List)
        refuse(QStringLiteral("Value without a property"));
}

void BinaryFormWriter::beginObject(const FormObjectHeader& header)
{
    if (m_complete || m_valuePending
        || (!m_scopes.isEmpty() && m_scopes.last() != Scope::Object
            && m_scopes.last() != Scope::ObjectChildren))
        refuse(QStringLiteral("Object out of place"));
    // This also moves the parent to ObjectChildren, after which propertyName refuses further
    // properties for it: they would be read as children.
    closeProperties();
    // No open scope means this is the root, as a nested object has its parent on the stack.
    if (m_scopes.isEmpty())
        m_rootClassName = header.className;
    // A class name of 240 bytes or more starts with a length byte that reads
    // as a flags prefix, so such a name gets a prefix of its own.
    if (header.flags || header.className.size() >= 0xF0) {
        m_out.append(char(0xF0 | (header.flags & 0x0F)));
        if (header.flags & FormChildPos)
            writeInteger(header.positionType, header.position);
    }
    writeShortString(header.className, "Class name");
    writeShortString(header.name, "Component name");
    m_scopes.append(Scope::Object);
}

void BinaryFormWriter::endObject()
{
    if (m_valuePending || m_scopes.isEmpty()
        || (m_scopes.last() != Scope::Object && m_scopes.last() != Scope::ObjectChildren))
        refuse(QStringLiteral("End of object out of place"));
    // An object that had no children still has its properties open here. It gets one zero byte for
    // them and another for the empty run of children.
    closeProperties();
    m_out.append('\0');
    m_scopes.removeLast();
    if (m_scopes.isEmpty())
        m_complete = true;
}

void BinaryFormWriter::propertyName(QByteArrayView name)
{
    // Only objects and collection items hold named properties. A name that is still waiting for
    // its value blocks the next one.
    if (m_valuePending || m_scopes.isEmpty()
        || (m_scopes.last() != Scope::Object && m_scopes.last() != Scope::Item))
        refuse(QStringLiteral("Property out of place"));
    // The zero length byte of an empty name would read as the end of the properties.
    if (name.isEmpty())
        refuse(QStringLiteral("Property without a name"));
    writeShortString(name, "Property name");
    m_valuePending = true;
}

void BinaryFormWriter::constant(FormValueType type)
{
    // Inside a list the Null tag marks the end, so the items after it would be lost to the list.
    // The test must precede beforeValue, which clears the flag it relies on.
    if (type == FormValueType::Null && !m_valuePending)
        refuse(QStringLiteral("Null cannot be a list item"));
    beforeValue();
    tag(type);
}

void BinaryFormWriter::integer(FormValueType type, qint64 value)
{
    beforeValue();
    writeInteger(type, value);
}

void BinaryFormWriter::floating(const FormFloat& value)
{
    // The types other than Currency take their number from value.value, converted to the width of
    // the tag; Currency takes the integer in value.currency.
    beforeValue();
    tag(value.type);
    switch (value.type) {
    case FormValueType::Extended: {
        char bytes[10];
        FormNumbers::extendedToBytes(value.value, bytes);
        m_out.append(bytes, 10);
        return;
    }
    case FormValueType::Double:
    case FormValueType::Date: {
        const double number = FormNumbers::toDouble(value.value);
        quint64 bits;
        std::memcpy(&bits, &number, sizeof bits);
        writeLittle(bits, 8);
        return;
    }
    case FormValueType::Single: {
        const float number = FormNumbers::toSingle(value.value);
        quint32 bits;
        std::memcpy(&bits, &number, sizeof bits);
        writeLittle(bits, 4);
        return;
    }
    case FormValueType::Currency:
        writeLittle(quint64(value.currency), 8);
        return;
    default:
        refuse(QStringLiteral("Invalid floating-point type"));
    }
}

void BinaryFormWriter::string(const FormString& value)
{
    beforeValue();
    switch (value.type) {
    case FormValueType::String:
        tag(value.type);
        writeShortString(value.bytes, "String");
        return;
    case FormValueType::LString:
        tag(value.type);
        writeLength(value.bytes.size());
        m_out.append(value.bytes);
        return;
    case FormValueType::Utf8String: {
        // Encoded first because the length written is in UTF-8 bytes, not characters: a single
        // U+00E9 has length 2.
        const QByteArray utf8 = value.text.toUtf8();
        tag(value.type);
        writeLength(utf8.size());
        m_out.append(utf8);
        return;
    }
    case FormValueType::WString:
        tag(value.type);
        // Here the length counts UTF-16 units, so three units give a length of 3 followed by 6
        // bytes.
        writeLength(value.text.size());
        for (const QChar c : value.text)
            writeLittle(c.unicode(), 2);
        return;
    default:
        refuse(QStringLiteral("Invalid string type"));
    }
}

void BinaryFormWriter::identifier(QByteArrayView name)
{
    beforeValue();
    tag(FormValueType::Ident);
    writeShortString(name, "Identifier");
}

void BinaryFormWriter::binary(QByteArrayView data)
{
    beforeValue();
    tag(FormValueType::Binary);
    writeLength(data.size());
    m_out.append(data);
}

void BinaryFormWriter::set(const QList<QByteArray>& elements)
{
    beforeValue();
    tag(FormValueType::Set);
    for (const QByteArray& element : elements) {
        // The length byte of an empty element would end the set early.
        if (element.isEmpty())
            refuse(QStringLiteral("Empty set element"));
        writeShortString(element, "Set element");
    }
    m_out.append('\0');
}

void BinaryFormWriter::beginList()
{
    beforeValue();
    tag(FormValueType::List);
    // From here until endList, values are accepted without a property name.
    m_scopes.append(Scope::List);
}

void BinaryFormWriter::endList()
{
    if (m_valuePending || m_scopes.isEmpty() || m_scopes.last() != Scope::List)
        refuse(QStringLiteral("End of list out of place"));
    m_out.append('\0');
    m_scopes.removeLast();
}

void BinaryFormWriter::beginCollection()
{
    beforeValue();
    tag(FormValueType::Collection);
    m_scopes.append(Scope::Collection);
}

void BinaryFormWriter::beginItem(bool hasOrder, FormValueType orderType, qint64 order)
{
    // An item is not a value, so beforeValue is not used: items belong directly in a collection
    // and have no property name.
    if (m_valuePending || m_scopes.isEmpty() || m_scopes.last() != Scope::Collection)
        refuse(QStringLiteral("Collection item out of place"));
    // The order number goes in front of the List tag, where BinaryFormReader looks for it.
    if (hasOrder)
        writeInteger(orderType, order);
    tag(FormValueType::List);
    // The tag is the one a list has, but the Item scope makes the content named properties instead
    // of bare values.
    m_scopes.append(Scope::Item);
}

void BinaryFormWriter::endItem()
{
    // A pending name means that the last property never got its value; closing now would leave the
    // name without one in the stream.
    if (m_valuePending || m_scopes.isEmpty() || m_scopes.last() != Scope::Item)
        refuse(QStringLiteral("End of item out of place"));
    m_out.append('\0');
    m_scopes.removeLast();
}

void BinaryFormWriter::endCollection()
{
    if (m_valuePending || m_scopes.isEmpty() || m_scopes.last() != Scope::Collection)
        refuse(QStringLiteral("End of collection out of place"));
    // This zero stands where the next item would begin, after the zero that endItem wrote for the
    // last one.
    m_out.append('\0');
    m_scopes.removeLast();
}
