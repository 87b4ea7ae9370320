#include "tools/dfmconv/FormFileConversion.h"

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"

#include <QFile>

namespace {

QByteArray binaryToText(const QByteArray& binary)
{
    return binary.startsWith("TPF0") ? ObjectBinaryToText(binary) : ObjectResourceToText(binary);
}

} // namespace

FormFileConversion convertForm(Direction direction, const QByteArray& input)
{
    const FormFileKind kind = formFileKind(input);
    if (direction == Direction::ToText) {
        if (kind != FormFileKind::Text)
            return {binaryToText(input), false};
        ObjectTextToBinary(input);
        return {input, true};
    }
    if (kind != FormFileKind::Binary)
        return {ObjectTextToResource(input), false};
    binaryToText(input);
    return {input, true};
}

QString formName(Direction direction)
{
    return direction == Direction::ToText ? QStringLiteral("text form") : QStringLiteral("binary form");
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString()));
    return data;
}
