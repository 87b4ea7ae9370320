// Any bytes as the text form. Whatever converts must come back through the
// binary form to the same stream.

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray stream;
    try {
        stream = ObjectTextToBinary(input);
    } catch (const Exception&) {
        return 0;
    }
    // Past this point every failure is a fault, so nothing is caught.
    const QByteArray text = ObjectBinaryToText(stream);
    if (ObjectTextToBinary(text) != stream)
        std::abort();
    return 0;
}
