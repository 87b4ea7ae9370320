// The status bar: caret position, key states and the application's hint.

#include "editor/KalamoFrm.h"

#include "platform/application/KeyToggles.h"
#include "platform/application/TApplication.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TPageControl.h"
#include "platform/application/TStatusBar.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QLocale>

namespace {

enum Panel { LinePanel, ColumnPanel, PositionPanel, InsertPanel, CapsLockPanel, NumLockPanel, HintPanel };

// A whole number with the user's digit grouping, which Qt's C locale would
// otherwise leave out.
QString grouped(int number)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(number);
}

bool toggledOn(int virtualKey)
{
    return (GetKeyState(virtualKey) & 1) != 0;
}

TRichEdit* editorOf(const TTabSheet* page)
{
    return page ? qobject_cast<TRichEdit*>(page->Controls(0)) : nullptr;
}

} // namespace

void TKalamoForm::NewRichEditSelectionChange(QObject* Sender)
{
    auto* editor = qobject_cast<TRichEdit*>(Sender);
    // An editor that is not in view moves its caret too (a replace pass
    // goes on in its own editor when a handed-over file opens meanwhile);
    // the panels keep to the page the user sees.
    if (!editor || editor != editorOf(PageControl1->ActivePage()))
        return;
    const int s = editor->SelStart();
    const int line = editor->LineFromChar(s);
    const int first = editor->LineIndex(line);
    StatusBar->setPanelText(LinePanel, grouped(line + 1));
    StatusBar->setPanelText(ColumnPanel, grouped(s - first + 1));
    StatusBar->setPanelText(PositionPanel, grouped(s));
}

void TKalamoForm::ShowActivePageStatus()
{
    TTabSheet* page = PageControl1->ActivePage();
    if (TRichEdit* editor = editorOf(page)) {
        NewRichEditSelectionChange(editor);
    } else {
        for (int panel : {LinePanel, ColumnPanel, PositionPanel})
            StatusBar->setPanelText(panel, QString());
    }
    StatusBar->setPanelText(HintPanel, page ? displayPath(page->Hint(), systemAnsiCodePage()) : QString());
}

void TKalamoForm::UpdateKeyStates()
{
    StatusBar->setPanelText(
        InsertPanel, toggledOn(VK_INSERT) ? QStringLiteral("INS") : QStringLiteral("OVR"));
    StatusBar->setPanelText(CapsLockPanel, toggledOn(VK_CAPITAL) ? QStringLiteral("CAP") : QString());
    StatusBar->setPanelText(NumLockPanel, toggledOn(VK_NUMLOCK) ? QStringLiteral("NUM") : QString());
}

void TKalamoForm::CheckStatus(QObject* /*Sender*/)
{
    UpdateKeyStates();
}

void TKalamoForm::AppIdle(QObject* Sender, bool& Done)
{
    Done = true;
    CheckStatus(Sender);
}

void TKalamoForm::ShowAppHint(QObject* /*Sender*/)
{
    // A page's hint is its path, which may hold bytes that are no UTF-8;
    // any other hint passes through unchanged.
    StatusBar->setPanelText(HintPanel, displayPath(Application.Hint(), systemAnsiCodePage()));
}

void TKalamoForm::FormKeyDown(QObject* /*Sender*/, int& Key, Qt::KeyboardModifiers Shift)
{
    UpdateKeyStates();
    if (Key == Qt::Key_Escape)
        Close();
    if (Key == Qt::Key_G && Shift == Qt::ControlModifier) {
        Key = 0;
        GoToLine();
    }
}

void TKalamoForm::mmStatusBarClick(QObject* /*Sender*/)
{
    mmStatusBar->setChecked(!mmStatusBar->Checked());
    StatusBar->setVisible(mmStatusBar->Checked());
}
