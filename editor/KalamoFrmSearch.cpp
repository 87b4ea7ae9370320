// Find, Find Next, Replace and Replace All on the active editor. A search
// runs forward, from the end of the selection to the end of the text, or
// with Up chosen in the find dialog backward, from the start of the
// selection to the start of the text; it never wraps round, and it shows
// what it found by selecting it. A replace pass always runs forward.

#include "editor/DiskChecksHeld.h"
#include "editor/KalamoFrm.h"

#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/application/TScreen.h"
#include "platform/application/TStatusBar.h"
#include "platform/dialogs/MessageBeep.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/richedit/TRichEdit.h"

#include <QPointer>

namespace {

// A selection this long or shorter becomes the find text of the dialog
// that opens.
constexpr int MaxSeedLength = 29;

// FindText's options, indexed by (Match case ? 1 : 0) + 2 * (Whole word ? 1 : 0).
constexpr unsigned char searchTypes[4] = {
    0, // neither
    2, // match case
    1, // whole word
    3, // both
};

TSearchTypes searchTypesOf(const TFindOptions& options)
{
    const int index = (options.contains(frMatchCase) ? 1 : 0) + 2 * (options.contains(frWholeWord) ? 1 : 0);
    return TSearchTypes::fromBits(searchTypes[index]);
}

TRichEdit* activeEditor(const TKalamoForm& form)
{
    TTabSheet* page = form.PageControl1->ActivePage();
    return page ? qobject_cast<TRichEdit*>(page->Controls(0)) : nullptr;
}

void seedAndShow(TFindDialog& dialog, TRichEdit* editor)
{
    if (editor && editor->SelLength() >= 1 && editor->SelLength() <= MaxSeedLength)
        dialog.FindText = editor->SelText();
    dialog.Execute();
}

enum class Direction { AsChosen, Forward };

// One search in the editor with the source dialog's text and options, in
// the direction the dialog shows unless the caller wants forward;
// afterwards both dialogs hold that text. Returns whether it found an
// occurrence, which is then selected.
bool searchStep(TKalamoForm& form, TRichEdit& editor, TFindDialog& source, Direction direction)
{
    const TSearchTypes types = searchTypesOf(source.Options);
    int position = -1;
    if (direction == Direction::Forward || source.Options.contains(frDown)) {
        const int start = editor.SelStart() + editor.SelLength();
        position = editor.FindText(source.FindText, start, editor.GetTextLen() - start, types);
    } else {
        position = editor.FindTextBackward(source.FindText, 0, editor.SelStart(), types);
    }
    const bool found = position != -1;
    if (found) {
        editor.setSelStart(position);
        editor.setSelLength(int(source.FindText.size()));
    } else {
        MessageBeep(MB_ICONERROR);
    }
    form.FindDialog1->FindText = source.FindText;
    form.ReplaceDialog1->FindText = form.FindDialog1->FindText;
    return found;
}

// What a replace pass changes while it runs, and puts back however it ends,
// also by an exception: the window takes no input and shows the hourglass,
// the editor does not paint and its replacements undo as one step, the
// status bar keeps its panels' texts up to date but paints them once, at the
// end (each replacement moves the caret, and repainting the position panels
// for every one of them cost more than the replacements), and the
// dialogs hold their buttons back, so that a press cannot start a search or
// a second pass in the middle of this one. At the end the editor, if its
// page is still open, is repainted once.
class ReplacePass {
public:
    ReplacePass(TKalamoForm& form, TRichEdit& editor)
        : m_form(form)
        , m_diskChecks(form)
        , m_editor(&editor)
        , m_focus(form.focusWidget())
    {
        // Painting stops first: a window that is disabled repaints itself
        // in its disabled look at the loop's next turn.
        editor.SetRedraw(false);
        form.StatusBar->setUpdatesEnabled(false);
        form.setEnabled(false);
        Screen.setCursor(crHourGlass);
        editor.BeginUndoStep();
        form.FindDialog1->setButtonsHeld(true);
        form.ReplaceDialog1->setButtonsHeld(true);
    }

    ~ReplacePass()
    {
        m_form.FindDialog1->setButtonsHeld(false);
        m_form.ReplaceDialog1->setButtonsHeld(false);
        m_form.setEnabled(true);
        m_form.StatusBar->setUpdatesEnabled(true);
        // Disabling the window took the focus from the editor; it is there
        // again when the user comes back to the window.
        if (m_focus && !m_form.focusWidget())
            m_focus->setFocus(Qt::OtherFocusReason);
        Screen.setCursor(crDefault);
        if (m_editor) {
            m_editor->EndUndoStep();
            m_editor->SetRedraw(true);
            m_editor->Refresh();
        }
    }
    ReplacePass(const ReplacePass&) = delete;
    ReplacePass& operator=(const ReplacePass&) = delete;

    // The editor the pass started on; nullptr once its page has closed.
    TRichEdit* editor() const { return m_editor; }

private:
    TKalamoForm& m_form;
    // A reload must not replace the text under the pass: a check of the
    // files that comes meanwhile runs once it ends.
    DiskChecksHeld m_diskChecks;
    QPointer<TRichEdit> m_editor;
    QPointer<QWidget> m_focus;
};

} // namespace

void TKalamoForm::mmFindClick(QObject* /*Sender*/)
{
    seedAndShow(*FindDialog1, activeEditor(*this));
}

void TKalamoForm::mmReplaceClick(QObject* /*Sender*/)
{
    seedAndShow(*ReplaceDialog1, activeEditor(*this));
}

void TKalamoForm::FindDialog1Find(QObject* Sender)
{
    auto* source = qobject_cast<TFindDialog*>(Sender);
    TRichEdit* editor = activeEditor(*this);
    if (!source || !editor)
        return;
    searchStep(*this, *editor, *source, Direction::AsChosen);
}

void TKalamoForm::mmFindAgainClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(*this))
        searchStep(*this, *editor, *FindDialog1, Direction::AsChosen);
}

void TKalamoForm::ReplaceDialog1Replace(QObject* /*Sender*/)
{
    TRichEdit* active = activeEditor(*this);
    if (!active || ReplaceDialog1->buttonsHeld())
        return;
    TReplaceDialog& dialog = *ReplaceDialog1;
    ReplacePass pass(*this, *active);
    // The pass keeps to its editor, whichever page is active meanwhile.
    while (TRichEdit* editor = pass.editor()) {
        // Only the exact find text counts as the occurrence to replace.
        if (editor->SelText() != dialog.FindText && !searchStep(*this, *editor, dialog, Direction::Forward))
            break;
        if (editor->SelLength() == 0)
            break;
        editor->setSelText(dialog.ReplaceText);
        if (!dialog.Options.contains(frReplaceAll))
            break;
        Application.ProcessMessages();
        if (Application.Terminated())
            break;
    }
}
