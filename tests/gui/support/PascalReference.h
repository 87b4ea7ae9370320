#pragma once

// Helpers for GUI tests of Pascal pages: the document a page showed when it
// was the converter's RTF read by the RTF reader, and where a page's shown
// document differs from it.

#include "highlight/PasToRtf.h"
#include "platform/rtf/RtfReader.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"

#include "Documents.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace pascalreference {

// What the page showed when its document was the converter's RTF read.
inline std::unique_ptr<QTextDocument> readersDocument(const QString& file, const QFont& font)
{
    const QByteArray source = documents::readFile(file);
    TPasConversion conversion;
    conversion.LoadHighlighting(3);
    conversion.LoadFromFile(file);
    conversion.ConvertToRtf();
    const TextFormat format = textFormatOf(source, systemAnsiCodePage());
    const int codePage = format.encoding == TextEncoding::Utf8 ? int(CodePage::Utf8) : format.codePage;
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    RtfReader::read(QByteArrayView(static_cast<const char*>(conversion.Memory()), conversion.Size()),
        *document, RtfReadOptions {codePage});
    return document;
}

// The first character where the two documents differ in text or format,
// with what each has there; empty when they are alike.
inline QString firstDifference(const QTextDocument& shown, const QTextDocument& reader)
{
    if (shown.toRawText() != reader.toRawText()) {
        // A source with mixed line ends keeps the lesser kind as line breaks
        // within lines, where the reader made paragraphs of all: the same
        // lines, and the same format for every character on them.
        auto lines
            = [](QString text) { return text.replace(QChar::LineSeparator, QChar::ParagraphSeparator); };
        if (lines(shown.toRawText()) != lines(reader.toRawText()))
            return QStringLiteral("the texts differ");
        const QString text = shown.toRawText();
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QChar::LineSeparator || text[i] == QChar::ParagraphSeparator)
                continue;
            QTextCursor a(const_cast<QTextDocument*>(&shown));
            QTextCursor b(const_cast<QTextDocument*>(&reader));
            a.setPosition(i + 1);
            b.setPosition(i + 1);
            if (a.charFormat() != b.charFormat())
                return QStringLiteral("character %1").arg(i);
        }
        return {};
    }
    if (shown.blockCount() != reader.blockCount())
        return QStringLiteral("the line counts differ");
    for (QTextBlock a = shown.begin(), b = reader.begin(); a.isValid(); a = a.next(), b = b.next()) {
        if (a.charFormat() != b.charFormat())
            return QStringLiteral("the paragraph mark before line %1").arg(a.blockNumber() + 1);
        auto fa = a.begin();
        auto fb = b.begin();
        int offset = 0;
        // Fragments split differently; compare run by run where both hold.
        int endA = fa.atEnd() ? 0 : fa.fragment().length();
        int endB = fb.atEnd() ? 0 : fb.fragment().length();
        while (!fa.atEnd() && !fb.atEnd()) {
            if (fa.fragment().charFormat() != fb.fragment().charFormat()) {
                return QStringLiteral("line %1, column %2 (\"%3\")")
                    .arg(a.blockNumber() + 1)
                    .arg(offset + 1)
                    .arg(a.text().mid(offset, 20));
            }
            offset = qMin(endA, endB);
            if (offset == endA && !(++fa).atEnd())
                endA += fa.fragment().length();
            if (offset == endB && !(++fb).atEnd())
                endB += fb.fragment().length();
        }
    }
    return {};
}

} // namespace pascalreference
