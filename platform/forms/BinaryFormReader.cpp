/*
 * Decodes a binary component stream in one forward pass and reports what it finds to a FormSink.
 * The signature check in read() leads to readObject, which calls itself for child objects and
 * readValue for property values; readValue recurses through lists and hands collections to
 * readCollection. They share the cursor m_pos, and need() guards the reads that move it. Sink
 * calls are made while decoding is still under way, so a sink may already hold part of a form when
 * an Exception ends the read.
 */
#include "platform/forms/BinaryFormReader.h"

#include "platform/Exception.h"
#include "platform/forms/FormNumbers.h"

#include <cstring>

BinaryFormReader::BinaryFormReader(QByteArrayView data)
    : m_data(data)
{
}

qsizetype BinaryFormReader::read(FormSink& sink)
{
    // Starting again from the first byte lets the same reader be run more than once.
    m_pos = 0;
    if (!m_data.startsWith("TPF0"))
        throw Exception(QStringLiteral("Invalid stream format"));
    m_pos = 4;
    readObject(sink, 0);
    return m_pos;
}

void BinaryFormReader::fail(const char* what) const
{
    throw Exception(
        QStringLiteral("Invalid form stream: %1 at offset %2").arg(QLatin1String(what)).arg(m_pos));
}

void BinaryFormReader::need(qint64 count) const
{
    // Comparing with what is left avoids a sum that might overflow. With 10 bytes of data and
    // m_pos at 7, a count of 3 passes and 4 fails.
    if (count < 0 || count > m_data.size() - m_pos)
        fail("unexpected end of stream");
}

quint8 BinaryFormReader::readByte()
{
    need(1);
    return quint8(m_data[m_pos++]);
}

FormValueType BinaryFormReader::readType()
{
    const quint8 tag = readByte();
    if (tag > quint8(FormValueType::Double)) {
        // Step back over the tag so that the reported offset is that of the bad byte, not of the
        // one after it.
        --m_pos;
        fail("unknown value type");
    }
    return FormValueType(tag);
}

// Assembles the bytes, least significant first, and extends the sign from the top bit read. The
// bytes FE FF with size 2 give 0xFFFE; bit 15 is set, so the upper 48 bits are filled with ones
// and the result is -2.
qint64 BinaryFormReader::readSigned(int size)
{
    need(size);
    quint64 bits = 0;
    for (int i = size - 1; i >= 0; --i)
        bits = (bits << 8) | quint8(m_data[m_pos + i]);
    m_pos += size;
    // Eight bytes already fill the value, and a shift by 64 would be undefined.
    if (size < 8 && (bits & (quint64(1) << (8 * size - 1))))
        bits |= ~quint64(0) << (8 * size);
    return qint64(bits);
}

quint32 BinaryFormReader::readLength()
{
    // The cast undoes the sign extension: FF FF FF FF becomes 4294967295, not -1, and must then
    // pass need() as a count.
    return quint32(readSigned(4));
}

// The view points into the caller's data, so it is valid only while that data lives. A sink that
// gets one through binary() must copy what it wants to keep.
QByteArrayView BinaryFormReader::readBytes(qint64 count)
{
    need(count);
    const QByteArrayView bytes = m_data.sliced(m_pos, count);
    m_pos += count;
    return bytes;
}

QByteArray BinaryFormReader::readShortString()
{
    const quint8 length = readByte();
    return readBytes(length).toByteArray();
}

// Names go into the text unquoted, so each must read back as one name.
QByteArray BinaryFormReader::readIdentifier()
{
    // Kept so that a rejected name is reported at its length byte.
    const qsizetype start = m_pos;
    QByteArray name = readShortString();
    if (!isFormIdentifier(name)) {
        m_pos = start;
        fail("invalid identifier");
    }
    return name;
}

// Inside an object the words that start a child are refused along with "end"; a collection item
// has no child objects, so there only "end" is. Case is ignored.
bool BinaryFormReader::isKeyword(QByteArrayView name, bool inObject)
{
    if (name.compare("end", Qt::CaseInsensitive) == 0)
        return true;
    return inObject
        && (name.compare("object", Qt::CaseInsensitive) == 0
            || name.compare("inherited", Qt::CaseInsensitive) == 0
            || name.compare("inline", Qt::CaseInsensitive) == 0);
}

qint64 BinaryFormReader::readInteger(FormValueType& type)
{
    // The tag goes back to the caller so that the sink learns the stored width as well as the
    // number.
    type = readType();
    switch (type) {
    case FormValueType::Int8:
        return readSigned(1);
    case FormValueType::Int16:
        return readSigned(2);
    case FormValueType::Int32:
        return readSigned(4);
    default:
        --m_pos;
        fail("integer expected");
    }
}

void BinaryFormReader::readObject(FormSink& sink, int depth)
{
    if (depth >= kFormMaxNesting)
        fail("objects nested too deeply");
    FormObjectHeader header;
    need(1);
    // A prefix byte has its four high bits set and carries the flags in the low four: 0xF2 gives
    // flags 2. Any other value stays unread, because it is the length byte of the class name.
    if ((quint8(m_data[m_pos]) & 0xF0) == 0xF0) {
        header.flags = readByte() & 0x0F;
        if (header.flags & FormChildPos)
            header.position = readInteger(header.positionType);
    }
    header.className = readIdentifier();
    header.name = readShortString();
    // An object may be unnamed, which readIdentifier might not let through, so the name is read as
    // a plain string and tested only when it has content.
    if (!header.name.isEmpty() && !isFormIdentifier(header.name))
        fail("invalid component name");
    sink.beginObject(header);
    for (;;) {
        // Look at the next byte without taking it: zero ends the properties, anything else is the
        // length byte of a property name.
        need(1);
        if (m_data[m_pos] == 0)
            break;
        const QByteArray name = readIdentifier();
        if (isKeyword(name, true))
            fail("property name that the text form reserves");
        sink.propertyName(name);
        readValue(sink, readType(), depth + 1);
    }
    ++m_pos;
    // The children follow as a second run with its own zero byte, so an object with neither
    // properties nor children ends in two zeros.
    for (;;) {
        need(1);
        if (m_data[m_pos] == 0)
            break;
        readObject(sink, depth + 1);
    }
    ++m_pos;
    sink.endObject();
}

void BinaryFormReader::readCollection(FormSink& sink, int depth)
{
    sink.beginCollection();
    for (;;) {
        need(1);
        if (m_data[m_pos] == 0)
            break;
        bool hasOrder = false;
        FormValueType orderType = FormValueType::Int8;
        qint64 order = 0;
        // An item may have an order number in front of its List tag. The integer tags differ from
        // List, so one byte tells which of the two comes next.
        const quint8 next = quint8(m_data[m_pos]);
        if (next == quint8(FormValueType::Int8) || next == quint8(FormValueType::Int16)
            || next == quint8(FormValueType::Int32)) {
            hasOrder = true;
            order = readInteger(orderType);
        }
        if (readType() != FormValueType::List) {
            --m_pos;
            fail("collection item expected");
        }
        sink.beginItem(hasOrder, orderType, order);
        for (;;) {
            need(1);
            if (m_data[m_pos] == 0)
                break;
            const QByteArray name = readIdentifier();
            if (isKeyword(name, false))
                fail("property name that the text form reserves");
            sink.propertyName(name);
            // The item counts as a level between the collection and the value, hence two levels
            // rather than one.
            readValue(sink, readType(), depth + 2);
        }
        ++m_pos;
        sink.endItem();
    }
    ++m_pos;
    sink.endCollection();
}

// The caller has already consumed the tag. This lets the list loop below test for its end before
// it recurses.
void BinaryFormReader::readValue(FormSink& sink, FormValueType type, int depth)
{
    if (depth >= kFormMaxNesting)
        fail("values nested too deeply");
    switch (type) {
    case FormValueType::Null:
    case FormValueType::False:
    case FormValueType::True:
    case FormValueType::Nil:
        sink.constant(type);
        return;
    case FormValueType::List:
        sink.beginList();
        for (;;) {
            const FormValueType item = readType();
            // Null closes the list, so the sink gets a Null constant only as the value of a
            // property.
            if (item == FormValueType::Null)
                break;
            readValue(sink, item, depth + 1);
        }
        sink.endList();
        return;
    case FormValueType::Int8:
        sink.integer(type, readSigned(1));
        return;
    case FormValueType::Int16:
        sink.integer(type, readSigned(2));
        return;
    case FormValueType::Int32:
        sink.integer(type, readSigned(4));
        return;
    case FormValueType::Int64:
        sink.integer(type, readSigned(8));
        return;
    case FormValueType::Extended: {
        FormFloat value;
        value.type = type;
        value.value = FormNumbers::extendedFromBytes(readBytes(10).data());
        sink.floating(value);
        return;
    }
    case FormValueType::Double:
    case FormValueType::Date: {
        FormFloat value;
        value.type = type;
        const quint64 bits = quint64(readSigned(8));
        double number;
        // Copying the bytes keeps the bit pattern; a cast would convert the integer's numeric
        // value instead.
        std::memcpy(&number, &bits, sizeof number);
        value.value = number;
        sink.floating(value);
        return;
    }
    case FormValueType::Single: {
        FormFloat value;
        value.type = type;
        const quint32 bits = quint32(readSigned(4));
        float number;
        std::memcpy(&number, &bits, sizeof number);
        value.value = number;
        sink.floating(value);
        return;
    }
    case FormValueType::Currency: {
        FormFloat value;
        value.type = type;
        // The amount stays a 64-bit integer, so no floating-point conversion can round it.
        value.currency = readSigned(8);
        sink.floating(value);
        return;
    }
    case FormValueType::String: {
        FormString value;
        value.type = type;
        value.bytes = readShortString();
        sink.string(value);
        return;
    }
    case FormValueType::LString: {
        FormString value;
        value.type = type;
        value.bytes = readBytes(readLength()).toByteArray();
        sink.string(value);
        return;
    }
    case FormValueType::Utf8String: {
        FormString value;
        value.type = type;
        value.text = QString::fromUtf8(readBytes(readLength()));
        sink.string(value);
        return;
    }
    case FormValueType::WString: {
        const quint32 units = readLength();
        // The length counts 16-bit units. It is widened before doubling, since 0x80000000 * 2
        // would wrap to 0 in 32 bits, and the bytes are proved present before the text is resized
        // to match.
        const QByteArrayView bytes = readBytes(qint64(units) * 2);
        FormString value;
        value.type = type;
        value.text.resize(units);
        for (quint32 i = 0; i < units; ++i)
            value.text[i] = QChar(quint16(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8)));
        sink.string(value);
        return;
    }
    case FormValueType::Ident:
        sink.identifier(readIdentifier());
        return;
    case FormValueType::Binary:
        sink.binary(readBytes(readLength()));
        return;
    case FormValueType::Set: {
        QList<QByteArray> elements;
        for (;;) {
            need(1);
            // A zero length byte stands where the next element would start; an empty set is this
            // byte alone.
            if (m_data[m_pos] == 0) {
                ++m_pos;
                break;
            }
            QByteArray element = readIdentifier();
            elements.append(std::move(element));
        }
        sink.set(elements);
        return;
    }
    case FormValueType::Collection:
        readCollection(sink, depth);
        return;
    }
    // Each case above returns, so only a type without a case gets here.
    fail("unknown value type");
}
