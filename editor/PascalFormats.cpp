#include "editor/PascalFormats.h"

#include "highlight/PasToRtf.h"
#include "platform/rtf/RtfReader.h"

#include <QTextCursor>
#include <QTextDocument>

namespace {

using namespace pascal;

// One token of every kind the scanner gives a character, on one line; the
// plain reserved word "read" is not the first.
constexpr char Sample[] = "{c}x begin read 1'a';|";

// Converts a one-line source with a scheme and reads it as a page does.
void readConverted(QByteArray source, const TPasConversion& scheme, QTextDocument& document)
{
    TPasConversion conversion;
    conversion.copySchemeFrom(scheme);
    conversion.SetPointer(source.data(), source.size());
    conversion.ConvertToRtf();
    RtfReader::read(QByteArrayView(static_cast<const char*>(conversion.Memory()), conversion.Size()),
        document, RtfReadOptions {1252});
}

QTextCharFormat formatAt(QTextDocument& document, int position)
{
    QTextCursor cursor(&document);
    // The format of the character before the cursor.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

PascalFormats PascalFormats::of(const TPasConversion& scheme)
{
    const QByteArray source(Sample);
    QTextDocument document;
    readConverted(source, scheme, document);

    PascalFormats formats;
    std::vector<TokenRun> runs;
    scanLine(QString::fromLatin1(source), ScanState(), runs);
    for (const TokenRun& run : runs)
        formats.m_formats[run.kind] = formatAt(document, run.start);
    // No token is ever an assembler one, and a line end has no character
    // in a line; both take plain text's format, should one ever be asked.
    formats.m_formats[KindAssembler] = formats.m_formats[KindPlainText];
    formats.m_formats[KindLineEnd] = formats.m_formats[KindPlainText];

    QTextDocument first;
    readConverted("read", scheme, first);
    formats.m_plainReservedFirst = formatAt(first, 0);
    return formats;
}
