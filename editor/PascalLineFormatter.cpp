#include "editor/PascalLineFormatter.h"

#include "highlight/PasToRtf.h"
#include "platform/rtf/RtfReader.h"

#include <QTextDocument>

namespace {

using namespace pascal;

constexpr QChar lineBreak = QChar::LineSeparator;

// The format of an empty line as the page of the converter's RTF had it.
QTextCharFormat emptyLineOf(const TPasConversion& scheme)
{
    QByteArray source = "x\r\n\r\nz";
    TPasConversion conversion;
    conversion.copySchemeFrom(scheme);
    conversion.SetPointer(source.data(), source.size());
    conversion.ConvertToRtf();
    QTextDocument document;
    RtfReader::read(QByteArrayView(static_cast<const char*>(conversion.Memory()), conversion.Size()),
        document, RtfReadOptions {1252});
    return document.findBlockByNumber(1).charFormat();
}

} // namespace

PascalLineFormatter::PascalLineFormatter(const TPasConversion& scheme)
    : m_formats(PascalFormats::of(scheme))
    , m_emptyLine(emptyLineOf(scheme))
{
}

ScanState PascalLineFormatter::scan(const QTextBlock& block, QList<QTextLayout::FormatRange>* formats)
{
    const QTextBlock previous = block.previous();
    ScanState state = previous.isValid() ? ScanState::fromInt(previous.userState()) : ScanState {};
    const QString text = block.text();
    const bool textStart = !previous.isValid();
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(lineBreak, from);
        if (end < 0 && from == 0) {
            state = scanLine(text, state, m_runs);
        } else {
            const qsizetype length = (end < 0 ? text.size() : end) - from;
            state = scanLine(text.mid(from, length), state, m_runs);
        }
        if (formats) {
            for (const TokenRun& run : m_runs) {
                const QTextCharFormat& format = textStart && from == 0 && run.start == 0
                    ? m_formats.atTextStart(run.kind)
                    : m_formats[run.kind];
                formats->append({int(from) + run.start, run.length, format});
            }
            if (end >= 0)
                formats->append({int(end), 1, m_emptyLine});
        }
        if (end < 0)
            return state;
        from = end + 1;
    }
}

void PascalLineFormatter::scanAll(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.setUserState(scan(block, nullptr).toInt());
    m_runs.clear();
    m_runs.shrink_to_fit();
}

QList<QTextLayout::FormatRange> PascalLineFormatter::formatsOf(const QTextBlock& block)
{
    QList<QTextLayout::FormatRange> formats;
    scan(block, &formats);
    return formats;
}

// A line after the first has the format of the last character before it
// (the reader's new paragraph took on the format of the text before it).
QTextCharFormat PascalLineFormatter::markFormatOf(const QTextBlock& block)
{
    QTextBlock before = block.previous();
    while (before.isValid() && before.length() <= 1)
        before = before.previous();
    if (!before.isValid())
        return QTextCharFormat();
    const int last = before.length() - 2;
    QTextCharFormat format;
    for (const QTextLayout::FormatRange& range : formatsOf(before)) {
        if (last >= range.start && last < range.start + range.length)
            format = range.format;
    }
    return format;
}
