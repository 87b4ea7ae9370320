/*
 * Converts component forms between binary and text, with or without a resource header around the
 * binary stream, and tells the kinds of file apart by their first bytes. Each conversion connects
 * a reader to a writer that acts as its sink, so no form is built in between. The device versions
 * read all input, convert it in memory and then write, so a failed conversion leaves the output
 * untouched.
 */
#include "platform/forms/FormConversion.h"

#include "platform/Exception.h"
#include "platform/forms/BinaryFormReader.h"
#include "platform/forms/BinaryFormWriter.h"
#include "platform/forms/TextFormReader.h"
#include "platform/forms/TextFormWriter.h"

#include <QIODevice>

namespace {

constexpr char kResourceMarker = char(0xFF);
constexpr quint16 kResourceType = 10;
constexpr quint16 kMemoryFlags = 0x1030;

void appendLittle(QByteArray& out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char(value >> (8 * i)));
}

QByteArray readRest(QIODevice& input)
{
    if (!input.isReadable())
        throw Exception(QStringLiteral("Cannot read the form stream"));
    return input.readAll();
}

void writeAll(QIODevice& output, const QByteArray& data)
{
    // A short count and the -1 of a failed write both differ from the size.
    if (output.write(data) != data.size())
        throw Exception(QStringLiteral("Cannot write the form stream"));
}

} // namespace

QByteArray ObjectBinaryToText(QByteArrayView stream)
{
    TextFormWriter writer;
    BinaryFormReader(stream).read(writer);
    return writer.text();
}

QByteArray ObjectTextToBinary(QByteArrayView text)
{
    BinaryFormWriter writer;
    TextFormReader(text).read(writer);
    return writer.data();
}

QByteArray ObjectResourceToText(QByteArrayView resource)
{
    if (resource.size() < 3 || resource[0] != kResourceMarker
        || (quint8(resource[1]) | (quint8(resource[2]) << 8)) != kResourceType)
        throw Exception(QStringLiteral("Invalid stream format"));
    // The name starts after the marker and two type bytes and runs to a zero byte. A six-letter
    // name puts that zero at 9; the zero, two flag bytes and four length bytes make 7, so the
    // stream starts at 16.
    const qsizetype nameEnd = resource.indexOf('\0', 3);
    // The flags and the length follow the name; a header cut short there
    // leaves no stream to read.
    if (nameEnd < 0 || resource.size() < nameEnd + 7)
        throw Exception(QStringLiteral("Invalid stream format"));
    return ObjectBinaryToText(resource.sliced(nameEnd + 7));
}

QByteArray ObjectTextToResource(QByteArrayView text)
{
    BinaryFormWriter writer;
    TextFormReader(text).read(writer);
    const QByteArray& stream = writer.data();
    QByteArray resource;
    // The header takes 10 bytes besides the name: marker 1, type 2, closing zero 1, flags 2,
    // length 4.
    resource.reserve(stream.size() + writer.rootClassName().size() + 10);
    resource.append(kResourceMarker);
    appendLittle(resource, kResourceType, 2);
    // Only ASCII letters are raised, whatever the locale, so TForm1 becomes TFORM1 and its length
    // stays the same.
    for (const char c : writer.rootClassName())
        resource.append(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    resource.append('\0');
    appendLittle(resource, kMemoryFlags, 2);
    appendLittle(resource, quint32(stream.size()), 4);
    resource.append(stream);
    return resource;
}

FormFileKind formFileKind(QByteArrayView data)
{
    // The explicit size is needed because the third byte is zero, which would end a plain string
    // literal early.
    if (data.startsWith("TPF0") || data.startsWith(QByteArrayView("\xFF\x0A\x00", 3)))
        return FormFileKind::Binary;
    const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype at = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < data.size() && isBlank(data[at]))
        ++at;
    for (const QByteArrayView keyword : {"object", "inherited", "inline"}) {
        const qsizetype end = at + keyword.size();
        // The keyword must be followed by a blank: "Object Form1" is text, while "objects" or a
        // file that ends right after "object" is not.
        if (end < data.size() && data.sliced(at, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0
            && isBlank(data[end]))
            return FormFileKind::Text;
    }
    return FormFileKind::Neither;
}

void ObjectResourceToText(QIODevice& input, QIODevice& output)
{
    writeAll(output, ObjectResourceToText(readRest(input)));
}

void ObjectTextToResource(QIODevice& input, QIODevice& output)
{
    writeAll(output, ObjectTextToResource(readRest(input)));
}
