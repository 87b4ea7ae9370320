#pragma once

#include <QByteArrayView>

class QTextDocument;

struct RtfReadOptions {
    // The code page of 8-bit bytes when neither the current font's character
    // set nor the header names one: the highlighter's RTF, which carries the
    // source bytes raw, says nothing about them. 65001 reads them as UTF-8.
    int defaultCodePage = 1252;
};

struct RtfReadResult {
    // The body began with a byte-order mark, which is not part of the text.
    bool byteOrderMark = false;
    // Line breaks (U+2028) within the document's paragraphs, for the
    // caller's bound on the document's height.
    qint64 lineSeparators = 0;
};

// Reads RTF into a QTextDocument, replacing its content: formatted runs
// (with their font's character set and pitch, see RtfCharFormat.h),
// paragraphs with their alignment and indents, tables, links, and pictures
// in PNG, JPEG and bitmap form. Hidden text, the fields of links and the
// pictures it does not draw are kept for the writer (RtfKeptContent.h).
// Anything else it cannot use (unknown control words and destinations,
// damaged or truncated input) is passed over; it never throws. Work and
// memory are linear in the input's size; pictures decode to at most 64
// million pixels a document, those past it shown as frames and kept.
class RtfReader {
public:
    // Content that begins with "{\rtf" is RTF; anything else is plain text.
    static bool isRtf(QByteArrayView data);

    static RtfReadResult read(
        QByteArrayView data, QTextDocument& document, const RtfReadOptions& options = {});
};
