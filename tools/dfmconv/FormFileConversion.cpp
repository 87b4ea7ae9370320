/*
 * Decides from the kind of the input whether a form needs converting, and returns either the
 * converted bytes or the input itself after a trial conversion.
 */
#include "tools/dfmconv/FormFileConversion.h"

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"

namespace {

QByteArray binaryToText(const QByteArray& binary)
{
    // A bare stream starts with TPF0; anything else is read as having a resource header.
    return binary.startsWith("TPF0") ? ObjectBinaryToText(binary) : ObjectResourceToText(binary);
}

} // namespace

FormFileConversion convertForm(Direction direction, const QByteArray& input)
{
    const FormFileKind kind = formFileKind(input);
    if (direction == Direction::ToText) {
        if (kind != FormFileKind::Text)
            return {binaryToText(input), false};
        // Run only for its exceptions; the result is dropped.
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
