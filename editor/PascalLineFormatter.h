#pragma once

#include "editor/PascalFormats.h"
#include "platform/richedit/LineFormatter.h"

#include <QPointer>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <vector>

class QTextDocument;
class TPasConversion;
class TRichEdit;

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
    // The states scanAll sets, worked out from the text alone: one for each
    // block that QTextCursor::insertText makes of it in an empty document.
    // A function of the text only, for another thread to do while the
    // document takes the text in.
    static std::vector<int> statesOf(const QString& text);
    // Sets every block's state from statesOf of the document's text; a
    // document of another number of blocks is scanned instead.
    void useStates(QTextDocument& document, const std::vector<int>& states);

    QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block) override;
    QTextCharFormat markFormatOf(const QTextBlock& block) override;

    // Keeps the colours of the editor's lines current while it is edited:
    // after every change the lines it touched, and the lines after them
    // whose incoming state changed, take the colours that scanning the
    // whole text anew would give them. The lines on screen are done before
    // the change is painted, the rest in slices of at most SliceTime each
    // while the event loop runs. Colouring is no edit: no undo step, no
    // Modified, no change event. The editor must outlive nothing of this:
    // following stops when it goes.
    void follow(TRichEdit& editor);

    static constexpr std::chrono::milliseconds SliceTime {16};

    // Whether lines are still to be rescanned after the edits so far.
    bool rescanPending() const { return !m_staleFrom.isNull(); }
    // What the rescans after edits took: the part done at the edit itself
    // (the lines on screen), and the longest and the number of the slices
    // after it. For measurements.
    struct RescanTimes {
        std::chrono::nanoseconds atEdit {0};
        std::chrono::nanoseconds longestSlice {0};
        int slices = 0;
    };
    const RescanTimes& rescanTimes() const { return m_times; }
    void resetRescanTimes() { m_times = {}; }

private:
    pascal::ScanState scan(const QTextBlock& block, QList<QTextLayout::FormatRange>* formats);
    void documentChanged(int position, int removed, int added);
    void rescanSlice();
    // Rescans from the first stale line, at least through `through` (a
    // block number) and then until the budget is spent; true when no
    // stale line is left.
    bool rescan(int through, std::chrono::nanoseconds budget);
    int lastBlockOnScreen() const;

    QPointer<TRichEdit> m_editor;
    // The first and the last line whose state may be stale: their text or
    // their incoming state changed since they were scanned. Cursors, so
    // that later edits move them with the text; null when none is.
    QTextCursor m_staleFrom;
    QTextCursor m_staleTo;
    QTimer m_slices;
    RescanTimes m_times;

    PascalFormats m_formats;
    // What the reader of the converter's RTF gives an empty line.
    QTextCharFormat m_emptyLine;
    std::vector<pascal::TokenRun> m_runs;
};

// Makes a page on the plain view a Pascal page from now on, coloured while
// it is edited, as if it had been opened from a source: a page saved under
// a Pascal name, a Pascal page brought back from its kept copy. Its text is
// what the user typed, so a string left open is coloured as one to its
// line's end, as while typing. Without a usable highlight scheme it stays
// as it is. A page that is coloured already is left alone.
void colourAsPascalSource(TRichEdit& editor);
