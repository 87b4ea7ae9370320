// Any bytes as a form file (or a bare component stream). Whatever converts
// to text must stay within the stated growth, read back, and give the same
// text again.

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"
#include "platform/forms/FormSink.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray text;
    try {
        text = input.startsWith("TPF0") ? ObjectBinaryToText(input) : ObjectResourceToText(input);
    } catch (const Exception&) {
        return 0;
    }
    if (text.size() > kFormTextPerStreamByte * input.size())
        std::abort();
    // Our own text failing to read back is a fault, so it is not caught.
    const QByteArray resource = ObjectTextToResource(text);
    if (ObjectResourceToText(resource) != text)
        std::abort();
    return 0;
}
