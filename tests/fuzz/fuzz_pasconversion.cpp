// ConvertToRtf on any bytes. The first byte picks the styles of a few
// elements; the rest is the source. The conversion either fails on an
// unterminated string, leaving the source in the stream, or writes RTF whose
// text is the source byte for byte.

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
    setCurrentUserRegistry(registry);

    const QByteArray source(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    TPasConversion conversion;
    conversion.LoadHighlighting(3);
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
    if (source.isEmpty())
        return 0;
    const auto body = PasConversionText::body(rtf);
    if (!body)
        std::abort();
    const auto text = PasConversionText::plainText(*body);
    if (!text || *text != source)
        std::abort();
    return 0;
}
