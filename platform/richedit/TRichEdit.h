#pragma once

#include "platform/TSet.h"
#include "platform/application/TControl.h"
#include "platform/dialogs/TFont.h"
#include "platform/richedit/TRichEditStrings.h"
#include "platform/richedit/TTextAttributes.h"

#include <QTextCursor>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>

class CodeLayout;
class LineFormatter;
class LineNumberGutter;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The options of FindText: whole word is bit 0, match case bit 1.
enum TSearchType { stWholeWord, stMatchCase };
using TSearchTypes = TSet<TSearchType>;

// The document editor of a page: a rich-text control. Positions count
// characters from 0, a paragraph break as one. The editor keeps its
// document for life: content is loaded into document(), never swapped.
//
// Modified is the editor's own flag: every change of the text or its
// formatting sets it, and only assignment clears it, so undoing back to the
// saved text leaves it set. OnChange is raised after every change, with
// Modified already set; OnSelectionChange whenever the selection or the caret
// moves. Both run through Application.Run.
//
// The editor has no context menu of its own: a right click goes on to its
// parent, whose popup menu shows.
//
// It overwrites while the keyboard's Insert toggle is off (KeyToggles), as
// every editor of the program does.
class TRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* owner = nullptr);

    using TNotifyEvent = std::function<void(QObject* Sender)>;
    TNotifyEvent OnChange;
    TNotifyEvent OnSelectionChange;

    bool Modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    TAlign Align() const { return alignOf(this); }
    void setAlign(TAlign align) { setAlignOf(this, align); }

    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void setScrollBars(TScrollStyle style);

    bool WordWrap() const { return lineWrapMode() != NoWrap; }
    void setWordWrap(bool wrap);

    // The Tab key types a tab character instead of moving the focus.
    bool WantTabs() const { return !tabChangesFocus(); }
    void setWantTabs(bool want) { setTabChangesFocus(!want); }

    // False: the selection stays as visible without the focus as with it.
    bool HideSelection() const { return m_hideSelection; }
    void setHideSelection(bool hide);

    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool show) { m_showHint = show; }

    // Characters the user may type in all; 0 sets no limit.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int length) { m_maxLength = length; }

    int GetTextLen() const;
    int SelStart() const;
    // Puts the caret at the position, selecting nothing.
    void setSelStart(int start);
    int SelLength() const;
    // Selects that many characters from SelStart on and shows the caret.
    void setSelLength(int length);
    // Line breaks read as "\n".
    QString SelText() const;
    // Replaces the selection, leaving the caret after the new text with
    // nothing selected. Undoable: one step, or part of the open undo step.
    void setSelText(const QString& text);

    // Edits between these two are one edit, however long the caller lets
    // the event loop run in between: they undo as one step, and the text is
    // laid out again once, when the step ends. Edits through setSelText set
    // Modified and raise OnChange at once all the same. Opening a step that
    // is open already does nothing.
    void BeginUndoStep();
    void EndUndoStep();

    // The position of the first occurrence of SearchStr that lies wholly
    // within the Length characters from StartPos on, or -1. A "\n" in
    // SearchStr matches a line break, which is one character here as in
    // every position. Without stMatchCase letters match in either case; with
    // stWholeWord an occurrence must begin and end where a word, a run of
    // blanks or a run of other signs begins or ends. The empty text is not
    // found anywhere.
    int FindText(const QString& SearchStr, int StartPos, int Length, TSearchTypes Options) const;
    // The same search toward the start of the text: the position of the
    // last occurrence that lies wholly within the Length characters from
    // StartPos on, or -1, by the same rules.
    int FindTextBackward(const QString& SearchStr, int StartPos, int Length, TSearchTypes Options) const;

    // Painting off (false) and on again (true). While off, nothing of the
    // control is painted, and the selection moves without the view
    // following it; once on again, the view scrolls to the caret. Refresh
    // repaints the control at once.
    void SetRedraw(bool redraw);
    void Refresh();

    // Loading and saving the whole content; see TRichEditStrings.
    TRichEditStrings Lines {*this};
    // What Lines writes: plain text (true) or RTF (false).
    bool PlainText = false;

    // The lines of the text, as it shows without wrapping: a paragraph end
    // and a line break (U+2028) each end one. The zero-based line that holds
    // a character, and the index of a line's first character (-1 for no
    // such line). Both take time logarithmic in the number of lines.
    int LineFromChar(int index) const;
    int LineIndex(int line) const;

    bool CanUndo() const;
    void Undo() { undo(); }

    void SetFocus() { setFocus(Qt::OtherFocusReason); }
    void SelectAll() { selectAll(); }
    void CutToClipboard() { cut(); }
    void CopyToClipboard() { copy(); }
    void PasteFromClipboard() { paste(); }

    // The attributes of the selection, and the editor's defaults (see
    // TTextAttributes).
    TTextAttributes SelAttributes() { return TTextAttributes(*this, atSelected); }
    TTextAttributes DefAttributes() { return TTextAttributes(*this, atDefaultText); }

    // Prints the whole document as one job named `title` on Printer(), with
    // the settings last chosen for it: its printable area, copies, collation
    // and the pages asked for. Lines are wrapped to the page's width and
    // each page takes what fits; there are no margins of the editor's own.
    // Returns once the job is finished; a job that cannot be started or
    // fails raises an Exception. A job for a file is written whole at its
    // end (WriteWholeFile): one that fails leaves the file as it was.
    void Print(const QString& title);

    // The view a page's text is laid out on. The code view lays out only
    // the lines it shows and has no bound on the document's height, but
    // never wraps and gives every line the height of the tallest; it is for
    // text without a paragraph layout of its own (sources, plain text). The
    // rich view lays out paragraphs with their alignment, indents, tables
    // and pictures. A load chooses (see TRichEditStrings); the rest of the
    // editor works alike on both.
    bool isCodeView() const { return m_codeLayout != nullptr; }
    void setCodeView(bool code);

    // On the code view: what colours the lines as they are laid out
    // (LineFormatter), nullptr for none. Recolouring is not an edit: no undo
    // step, no Modified, no OnChange.
    void setLineFormatter(std::shared_ptr<LineFormatter> formatter);
    LineFormatter* lineFormatter() const;
    // Has the blocks from first to last (numbers, inclusive) take fresh
    // formats from the formatter and repaints them.
    void reformatLines(int firstBlock, int lastBlock);

    // The format the text shows at the cursor, as QTextCursor::charFormat
    // tells it (the character before the position, or at a line's start the
    // one after it): with a line formatter, its colours under the document's
    // own formats.
    QTextCharFormat shownCharFormat(const QTextCursor& cursor) const;
    // A copy of the document with every character in the format it is
    // shown in: what printing, saving as RTF and copying write.
    std::unique_ptr<QTextDocument> shownDocument() const;

signals:
    // After every change of the text or its formatting, as OnChange; for
    // whoever else needs to know. Inside an undo step the document holds
    // its own signals back until the step ends, but not this one.
    void contentChanged();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private slots:
    // The code view's way of scrolling an area of the document into view,
    // in place of the control's own (see followAreasOnCodeView).
    void scrollAreaIntoView(const QRectF& area);

private:
    friend class TTextAttributes;
    friend class TRichEditStrings;
    // The selection that SelStart, SelLength and SelText mean: the control's
    // own, or while painting is off the one kept beside it.
    QTextCursor selection() const;
    void setSelection(const QTextCursor& cursor);
    void documentChanged(int position, int removed, int added);
    // The end of a load that filled the whole document; the lines need
    // counting only where a line break may be in it.
    void loadEnded(bool lineBreaksIn);
    // Sets Modified and raises the change events.
    void changed();
    void countLines(int position, int length);
    void selectionMoved();
    int roomLeft() const;
    // Return on the code view: the new line begins with the blanks and tabs
    // that begin the line split, up to the caret.
    void breakLineKeepingIndent();
    // The code view's line numbers stand left of the text, in a margin of
    // their width.
    void placeGutter();
    // Has requests to show an area of the document (the caret's, as it
    // moves) go to scrollAreaIntoView on the code view, and back to the
    // control's own handling on the rich view.
    void followAreasOnCodeView(bool code);

    bool m_modified = false;
    bool m_hideSelection = true;
    bool m_showHint = true;
    int m_maxLength = 0;
    TScrollStyle m_scrollBars = ssNone;
    int m_lastSelAnchor = -1;
    int m_lastSelPosition = -1;
    // The default attributes that Qt's default font and palette do not hold,
    // once they have been given; until then the text's own (TTextAttributes).
    std::optional<int> m_defaultCharset;
    std::optional<TFontPitch> m_defaultPitch;
    bool m_redraw = true;
    QTextCursor m_hiddenSelection;
    // The edit block of an open undo step, null when none is open.
    QTextCursor m_undoStep;
    bool m_changedInStep = false;
    bool m_quietChange = false;
    bool m_emptyStep = false;
    bool m_switchingView = false;
    // A load is filling the document: its changes are taken as one, at its end.
    bool m_loading = false;
    CodeLayout* m_codeLayout = nullptr; // owned by the document
    LineNumberGutter* m_gutter = nullptr; // a child, on the code view only
    bool m_followingAreas = false; // scrollAreaIntoView takes the requests
};
