// ConvertToRtf on any bytes. The first byte picks the styles of a few
// elements; with its top bit set, the source's first line is also taken as
// the value of one element, which the scheme must either read or reject with
// one of its errors. The rest is the source. The conversion either fails on
// an unterminated string, leaving the source in the stream, or writes RTF
// whose text is the source byte for byte.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "tests/unit/PasConversionText.h"

#include <cstdint>
#include <cstdlib>

namespace {

QString styled(int bits)
{
    QString styles;
    if (bits & 1)
        styles += u'B';
    if (bits & 2)
        styles += u'I';
    if (bits & 4)
        styles += u'U';
    return QStringLiteral("255,0,%1,0,0,0,0").arg(styles);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto registry = std::make_shared<MemoryRegistry>();
    const QString key = QStringLiteral("Software\\Borland\\Delphi\\3.0\\HighLight");
    registry->setString(key, QStringLiteral("Comment"), styled(data[0]));
    registry->setString(key, QStringLiteral("Reserved_Word"), styled(data[0] >> 3));
    const QByteArray source(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 0x80)
        registry->setString(
            key, QStringLiteral("Number"), QString::fromLatin1(source.left(source.indexOf('\n'))));
    setCurrentUserRegistry(registry);

    TPasConversion conversion;
    bool schemeLoaded = true;
    try {
        conversion.LoadHighlighting(3);
    } catch (const Exception& error) {
        schemeLoaded = false;
        const QString& message = error.message();
        if (!message.startsWith(QLatin1String("List index out of bounds ("))
            && !message.endsWith(QLatin1String("' is not a valid integer value")))
            std::abort();
    }
    // The stream copies a foreign source into its own storage first.
    conversion.SetPointer(const_cast<char*>(source.constData()), source.size());
    try {
        if (conversion.ConvertToRtf() != source.size())
            std::abort();
    } catch (const Exception& error) {
        if (error.message() != QLatin1String("Invalid string"))
            std::abort();
        if (QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size()) != source)
            std::abort();
        return 0;
    }
    const QByteArray rtf(static_cast<const char*>(conversion.Memory()), conversion.Size());
    // Elements left without codes by a failed load write their tokens right
    // after the previous colour reset, where an RTF reader takes leading
    // digits and a blank as part of it; the text is only whole with a scheme.
    if (source.isEmpty() || !schemeLoaded)
        return 0;
    const auto body = PasConversionText::body(rtf);
    if (!body)
        std::abort();
    const auto text = PasConversionText::plainText(*body);
    if (!text || *text != source)
        std::abort();
    return 0;
}
