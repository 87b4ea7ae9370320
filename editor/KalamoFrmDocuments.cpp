// Closing documents, and quitting. Whenever a modified page is about to be
// discarded, the user is asked first; only No discards it.

#include "editor/KalamoFrm.h"

#include "platform/application/FreedMemory.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/richedit/TRichEdit.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSessionManager>

namespace {

TRichEdit* editorOf(TTabSheet* page)
{
    return page ? qobject_cast<TRichEdit*>(page->Controls(0)) : nullptr;
}

bool isModified(TTabSheet* page)
{
    TRichEdit* editor = editorOf(page);
    return editor && editor->Modified();
}

// The caption exactly as the tab shows it, "*" and all.
int askToSave(TTabSheet* page)
{
    return MessageDlg(QStringLiteral("File: ") + page->Caption() + QStringLiteral(", has changed. Save now?"),
        mtConfirmation, {mbYes, mbNo, mbCancel});
}

// The pages as they stand now. A page that a second start opens while a
// question is on screen is not part of the run, and one that goes
// meanwhile is passed over.
QList<QPointer<TTabSheet>> pagesOf(const TPageControl& pages)
{
    QList<QPointer<TTabSheet>> list;
    for (int i = 0; i < pages.PageCount(); ++i)
        list.append(pages.Pages(i));
    return list;
}

} // namespace

void TKalamoForm::closePage(TTabSheet* Page)
{
    const bool wasActive = PageControl1->ActivePage() == Page;
    const int index = Page->PageIndex();
    delete Page;
    releaseFreedMemorySoon();
    // The page to the left takes over, or from the first the last one.
    if (wasActive && PageControl1->PageCount() > 0) {
        PageControl1->setActivePage(
            PageControl1->Pages(index > 0 ? index - 1 : PageControl1->PageCount() - 1));
        setActiveControl(editorOf(PageControl1->ActivePage()));
    }
    UpdateMenus();
    ShowActivePageStatus();
}

bool TKalamoForm::closeAsking(TTabSheet* Page)
{
    QPointer<TTabSheet> page = Page;
    if (isModified(page)) {
        const int answer = askToSave(page);
        if (!page)
            return false;
        if (answer == mrYes) {
            // A save that did not happen (its Save As cancelled) keeps the
            // page; one that failed has left with its error.
            if (!SavePage(page) || !page)
                return false;
        } else if (answer != mrNo) {
            return false;
        }
    }
    closePage(page);
    return true;
}

void TKalamoForm::pmaClosePageClick(QObject* /*Sender*/)
{
    if (TTabSheet* page = PageControl1->ActivePage())
        closeAsking(page);
}

void TKalamoForm::mmCloseAllClick(QObject* /*Sender*/)
{
    // Right to left: closing a page moves none of those still to come.
    const QList<QPointer<TTabSheet>> pages = pagesOf(*PageControl1);
    for (qsizetype i = pages.size() - 1; i >= 0; --i) {
        if (!pages[i])
            continue;
        PageControl1->setActivePage(pages[i]);
        closeAsking(pages[i]);
    }
}

void TKalamoForm::FormCloseQuery(QObject* /*Sender*/, bool& CanClose)
{
    // The user is answering the questions already (the session asking to
    // end while the window's own close asks, say).
    if (m_askingToClose) {
        CanClose = false;
        return;
    }
    m_askingToClose = true;
    const auto done = qScopeGuard([this] { m_askingToClose = false; });

    // Left to right; a Cancel keeps the window open, and the questions go on.
    for (const QPointer<TTabSheet>& page : pagesOf(*PageControl1)) {
        if (!isModified(page))
            continue;
        const int answer = askToSave(page);
        if (!page)
            continue;
        if (answer == mrYes) {
            PageControl1->setActivePage(page);
            if (!SavePage(page))
                CanClose = false;
        } else if (answer != mrNo) {
            CanClose = false;
        }
    }
}

void TKalamoForm::mmExitClick(QObject* /*Sender*/)
{
    Close();
}

void TKalamoForm::QueryEndSession(bool MayAsk, bool& CanEnd)
{
    if (!isVisible())
        return;
    // The user is in the middle of answering a box or a dialog, whose
    // answer a session that ended now would throw away.
    if (QApplication::activeModalWidget()) {
        CanEnd = false;
        return;
    }
    if (!MayAsk) {
        for (const QPointer<TTabSheet>& page : pagesOf(*PageControl1)) {
            if (isModified(page))
                CanEnd = false;
        }
        return;
    }
    FormCloseQuery(this, CanEnd);
    if (CanEnd) {
        savePlacement();
        hide();
        Application.Terminate();
    }
}

void TKalamoForm::commitDataRequested(QSessionManager& Manager)
{
    const bool mayAsk = Manager.allowsInteraction();
    bool canEnd = true;
    bool failed = true;
    Application.Run([&] {
        QueryEndSession(mayAsk, canEnd);
        failed = false;
    });
    // A save that failed on the way refuses as a Cancel does.
    if (failed || !canEnd)
        Manager.cancel();
    if (mayAsk)
        Manager.release();
}
