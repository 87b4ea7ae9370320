#pragma once

#include "editor/PascalFormats.h"
#include "platform/richedit/LineFormatter.h"

#include <vector>

class QTextDocument;
class TPasConversion;

// Colours the lines of a Pascal page as the converter colours the whole
// source: each line scanned with the state the line before it left, each
// token in its kind's format. Every block's userState holds the state the
// block leaves for the next (pascal::ScanState::toInt). A line break within
// a block (U+2028, where a source mixes its line ends) ends a line for the
// scanner as it does for the converter.
class PascalLineFormatter : public LineFormatter {
public:
    // With the scheme of a converter whose highlighting is loaded.
    explicit PascalLineFormatter(const TPasConversion& scheme);

    // Scans the whole document from its first line, setting every block's
    // state; formatsOf relies on the state of the block before.
    void scanAll(QTextDocument& document);

    QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block) override;
    QTextCharFormat markFormatOf(const QTextBlock& block) override;

private:
    pascal::ScanState scan(const QTextBlock& block, QList<QTextLayout::FormatRange>* formats);

    PascalFormats m_formats;
    // What the reader of the converter's RTF gives an empty line.
    QTextCharFormat m_emptyLine;
    std::vector<pascal::TokenRun> m_runs;
};
