#pragma once

#include <QList>
#include <QTextBlock>
#include <QTextLayout>

// What gives the lines of a code page their colours and fonts, one line at
// a time, as they are laid out: the document holds the text alone, so that
// a page of any size opens at once and recolouring is never an edit.
//
// formatsOf is asked for a block whenever the block is laid out (drawn,
// measured, printed, copied or saved with its formats), and must answer
// from the block's text and the state carried into it. Where it keeps that
// state (the blocks' userState, say) and how it brings it up to date after
// an edit is its own business; TRichEdit::reformatLines then has the lines
// whose formats changed laid out again.
class LineFormatter {
public:
    virtual ~LineFormatter() = default;

    // Ranges in positions within the block; where they overlap, the later
    // one wins.
    virtual QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block) = 0;

    // The format of the mark that ends the line before the block, which an
    // empty line shows (the Font dialog reads it there) and text typed into
    // it starts from.
    virtual QTextCharFormat markFormatOf(const QTextBlock& /*block*/) { return QTextCharFormat(); }
};
