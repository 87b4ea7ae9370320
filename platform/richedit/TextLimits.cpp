#include "platform/richedit/TextLimits.h"

#include "platform/Exception.h"
#include "platform/richedit/CodeLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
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

[[noreturn]] void insertedLineTooLong(qint64 length)
{
    throw Exception(QStringLiteral("Cannot insert the text: a line would be %1 characters long, longer than "
                                   "the %2 characters a line may have")
                        .arg(number(length), number(TextLimits::maxParagraphLength)));
}

[[noreturn]] void insertedTooManyLines(qint64 lines, double height)
{
    throw Exception(
        QStringLiteral("Cannot insert the text: the document's %1 lines would be %2 pixels high, "
                       "higher than the %3 pixels a document may be")
            .arg(number(lines), number(qint64(height)), number(qint64(TextLimits::maxDocumentHeight))));
}

// The height of each of the document's formats' lines (that of the default
// font for formats that are not character formats), and the tallest.
struct FormatHeights {
    std::vector<double> heights;
    double defaultHeight = 0;
    double tallest = 0;

    explicit FormatHeights(const QTextDocument& document)
        : defaultHeight(lineHeight(document.defaultFont()))
        , tallest(defaultHeight)
    {
        const QList<QTextFormat> formats = document.allFormats();
        heights.assign(formats.size(), 0.0);
        for (qsizetype i = 0; i < formats.size(); ++i) {
            heights[i] = formats.at(i).isCharFormat() ? lineHeight(formats.at(i).toCharFormat().font())
                                                      : defaultHeight;
            tallest = std::max(tallest, heights[i]);
        }
    }

    // Each paragraph as high as the font of its paragraph mark.
    double paragraphsHeight(const QTextDocument& document) const
    {
        double height = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const int index = block.charFormatIndex();
            height += index >= 0 && index < qsizetype(heights.size()) ? heights[index] : defaultHeight;
        }
        return height;
    }
};

} // namespace

void TextLimits::checkText(QStringView text, const QFont& font, Height bound)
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
    if (bound == Height::Unbounded)
        return;
    const double height = double(lines) * lineHeight(font);
    if (height > maxDocumentHeight)
        tooManyLines(lines, height);
}

void TextLimits::checkDocument(const QTextDocument& document, qint64 lineSeparators)
{
    const FormatHeights formats(document);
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
    double height = double(lines) * formats.tallest;
    if (height <= maxDocumentHeight)
        return;
    height = double(breaks) * formats.tallest + formats.paragraphsHeight(document);
    if (height > maxDocumentHeight)
        tooManyLines(lines, height);
}

void TextLimits::checkInsertion(const QTextCursor& cursor, QStringView text)
{
    const QTextDocument& document = *cursor.document();
    const QTextBlock first = document.findBlock(cursor.selectionStart());
    const QTextBlock last = document.findBlock(cursor.selectionEnd());
    // The text joins what stays of the line before the selection and of the
    // line after it.
    const qint64 before = cursor.selectionStart() - first.position();
    const qint64 after = last.position() + last.length() - 1 - cursor.selectionEnd();
    qint64 breaks = 0;
    qint64 line = before;
    const char16_t* const data = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i];
        if (c == lineSeparator || !endsParagraph(c)) {
            ++line;
            continue;
        }
        if (line > maxParagraphLength)
            insertedLineTooLong(line);
        if (c == u'\r' && i + 1 < text.size() && data[i + 1] == u'\n')
            ++i;
        ++breaks;
        line = 0;
    }
    if (line + after > maxParagraphLength)
        insertedLineTooLong(line + after);
    if (breaks == 0 || qobject_cast<const CodeLayout*>(document.documentLayout()))
        return;
    // The lines the text brings are as high as the font it is inserted in;
    // the paragraphs it replaces are still counted, which errs on the safe
    // side.
    const FormatHeights formats(document);
    const double inserted = lineHeight(cursor.charFormat().font());
    const qint64 lines = document.blockCount() + breaks;
    double height = double(document.blockCount()) * formats.tallest + double(breaks) * inserted;
    if (height <= maxDocumentHeight)
        return;
    height = formats.paragraphsHeight(document) + double(breaks) * inserted;
    if (height > maxDocumentHeight)
        insertedTooManyLines(lines, height);
}
