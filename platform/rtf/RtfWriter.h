#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

struct RtfWriteOptions {
    // The ANSI code page the header declares; characters it holds are written
    // as \'hh, all others as \uN with a fallback for readers without Unicode.
    int codePage = 1252;
};

// Writes a QTextDocument as RTF that word processors read: font and colour
// tables, character and paragraph formatting, tables, pictures (as PNG, or
// as they came where the reader kept them), hidden text and links (as
// fields, the reader's as they came).
// A font's character set and pitch are its runs' (RtfCharFormat.h), and a
// run's text is written in the code page of its character set, or as the
// bytes of its symbol font. RtfReader reads the result back to the same
// document.
class RtfWriter {
public:
    static QByteArray write(const QTextDocument& document, const RtfWriteOptions& options = {});
};

// The document's text as the user sees it: '\n' after each paragraph but the
// last, each table cell on a line of its own, line breaks kept as U+2028, and
// no placeholders for pictures. Unlike QTextDocument::toPlainText it keeps
// no-break spaces.
QString documentPlainText(const QTextDocument& document);
