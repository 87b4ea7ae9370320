// The Edit menu's commands, the font, printing and printer set-up.

#include "editor/KalamoFrm.h"

#include "platform/application/TClipboard.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/dialogs/TFontDialog.h"
#include "platform/dialogs/TGoToLineDialog.h"
#include "platform/dialogs/TOpenDialog.h"
#include "platform/dialogs/TPrintDialog.h"
#include "platform/richedit/TRichEdit.h"

namespace {

// The Edit menu and Print are enabled only while a page exists, so their
// commands find an editor; each checks all the same, as nothing stops a
// caller from running one directly.
TRichEdit* activeEditor(TPageControl* pages)
{
    TTabSheet* page = pages->ActivePage();
    return page ? qobject_cast<TRichEdit*>(page->Controls(0)) : nullptr;
}

} // namespace

void TKalamoForm::mmEditClick(QObject* /*Sender*/)
{
    TRichEdit* editor = activeEditor(PageControl1);
    if (!editor)
        return;
    editor->SetFocus();
    mmPaste->setEnabled(Clipboard().HasFormat(CF_TEXT));
    mmUndo->setEnabled(editor->CanUndo());
    mmCut->setEnabled(editor->SelLength() > 0);
    mmCopy->setEnabled(editor->SelLength() > 0);
    mmFindAgain->setEnabled(!FindDialog1->FindText.isEmpty());
}

void TKalamoForm::mmUndoClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(PageControl1))
        editor->Undo();
}

void TKalamoForm::mmSelectAllClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(PageControl1))
        editor->SelectAll();
}

void TKalamoForm::mmCutClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(PageControl1))
        editor->CutToClipboard();
}

void TKalamoForm::mmCopyClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(PageControl1))
        editor->CopyToClipboard();
}

void TKalamoForm::mmPasteClick(QObject* /*Sender*/)
{
    if (TRichEdit* editor = activeEditor(PageControl1))
        editor->PasteFromClipboard();
}

void TKalamoForm::SelectFont(QObject* /*Sender*/)
{
    TRichEdit* editor = activeEditor(PageControl1);
    if (!editor)
        return;
    editor->SelAttributes().AssignTo(FontDialog1->Font);
    if (FontDialog1->Execute()) {
        if (editor->SelLength() > 0) {
            editor->SelAttributes().Assign(FontDialog1->Font);
        } else {
            // The insertion point first, against the defaults it has now:
            // what is typed next then has the font even beside text with a
            // font of its own, and carries the character set and pitch
            // itself, as text is not saved with the defaults' own.
            editor->SelAttributes().Assign(FontDialog1->Font);
            editor->DefAttributes().Assign(FontDialog1->Font);
        }
    }
    editor->SetFocus();
}

void TKalamoForm::mmPrintClick(QObject* /*Sender*/)
{
    TRichEdit* editor = activeEditor(PageControl1);
    if (!editor)
        return;
    if (!PrintDialog->Execute())
        return;
    // The name of the last Save As of the run, whichever page it was for.
    editor->Print(SaveDialog1->FileName);
}

void TKalamoForm::mmPrinterSetupClick(QObject* /*Sender*/)
{
    PrinterSetupDialog->Execute();
}

void TKalamoForm::mmAboutClick(QObject* /*Sender*/)
{
    // The Help menu that holds About is hidden; the command has no action.
}

void TKalamoForm::GoToLine()
{
    TRichEdit* editor = activeEditor(PageControl1);
    if (!editor)
        return;
    // Lines as the status bar counts them, from 1.
    GoToLineDialog1->LineCount = editor->LineFromChar(editor->GetTextLen()) + 1;
    GoToLineDialog1->Line = editor->LineFromChar(editor->SelStart()) + 1;
    if (!GoToLineDialog1->Execute())
        return;
    const int line = GoToLineDialog1->Line;
    if (line < 1 || line > GoToLineDialog1->LineCount)
        return;
    editor->setSelStart(editor->LineIndex(line - 1));
    editor->ensureCursorVisible();
    editor->SetFocus();
}
