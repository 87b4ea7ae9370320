#include "platform/richedit/TextLimits.h"

#include "platform/Exception.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Characters that end a paragraph when text is inserted into a document,
// and the line separator, which ends a line within one.
bool endsParagraph(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\x2029' || c == u'\xfdd0' || c == u'\xfdd1';
}

constexpr char16_t lineSeparator = u'\x2028';

QString number(qint64 n)
{
    return QLocale::c().toString(n);
}

[[noreturn]] void lineTooLong(qint64 line, qint64 length)
{
    throw Exception(QStringLiteral("line %1 of the file is %2 characters long, longer than the %3 "
                                   "characters a line may have")
                        .arg(number(line), number(length), number(TextLimits::maxParagraphLength)));
}

[[noreturn]] void tooManyLines(qint64 lines, double height)
{
    throw Exception(
        QStringLiteral("the file's %1 lines would be %2 pixels high in their font, "
                       "higher than the %3 pixels a document may be")
            .arg(number(lines), number(qint64(height)), number(qint64(TextLimits::maxDocumentHeight))));
}

// As the layout makes it: a line's height is the font's line spacing
// rounded up to whole pixels (12.64 for the default font gives 13).
double lineHeight(const QFont& font)
{
    return std::max(1.0, std::ceil(QFontMetricsF(font).lineSpacing()));
}

} // namespace

void TextLimits::checkText(QStringView text, const QFont& font)
{
    qint64 paragraphs = 1;
    qint64 lines = 1;
    qsizetype start = 0;
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c > u'\r' && c < u'\x2028')
            continue;
        if (endsParagraph(c)) {
            if (i - start > maxParagraphLength)
                lineTooLong(paragraphs, i - start);
            // A CR LF pair inserted into a document is one paragraph break.
            if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n')
                ++i;
            start = i + 1;
            ++paragraphs;
            ++lines;
        } else if (c == lineSeparator) {
            ++lines;
        }
    }
    if (size - start > maxParagraphLength)
        lineTooLong(paragraphs, size - start);
    const double height = double(lines) * lineHeight(font);
    if (height > maxDocumentHeight)
        tooManyLines(lines, height);
}

void TextLimits::checkDocument(const QTextDocument& document, qint64 lineSeparators)
{
    const QList<QTextFormat> formats = document.allFormats();
    std::vector<double> heights(formats.size(), 0.0);
    const double defaultHeight = lineHeight(document.defaultFont());
    double tallest = defaultHeight;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        heights[i]
            = formats.at(i).isCharFormat() ? lineHeight(formats.at(i).toCharFormat().font()) : defaultHeight;
        tallest = std::max(tallest, heights[i]);
    }
    qint64 paragraphs = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        ++paragraphs;
        const int length = block.length() - 1;
        if (length > maxParagraphLength)
            lineTooLong(paragraphs, length);
    }
    const qint64 breaks = lineSeparators;
    const qint64 lines = paragraphs + breaks;
    // Every line as tall as the tallest font is the common case of one font
    // in a few styles, and cheap; only a document past that is measured
    // paragraph by paragraph, each at the font of its paragraph mark (line
    // breaks within paragraphs, rare, still at the tallest).
    double height = double(lines) * tallest;
    if (height <= maxDocumentHeight)
        return;
    height = double(breaks) * tallest;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int index = block.charFormatIndex();
        height += index >= 0 && index < qsizetype(heights.size()) ? heights[index] : defaultHeight;
    }
    if (height > maxDocumentHeight)
        tooManyLines(lines, height);
}
