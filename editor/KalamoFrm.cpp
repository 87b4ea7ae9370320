/*
 * Builds the editor's main window with its status bar and dialogs, creates untitled pages, and
 * keeps menus and captions in step with them. The constructor makes the components, then the
 * menus, then the keeper of page copies, and only then attaches handlers and runs FormCreate,
 * which hooks the application's hint and idle events. Afterwards an edit flows from the page's
 * editor through NewRichEditChange to the page copies and the caption's "*". Activating the window
 * or a page only queues a comparison with the files, which runs later from the event loop.
 */
#include "editor/KalamoFrm.h"

#include "editor/DocumentPage.h"
#include "editor/KalamoIcon.h"
#include "editor/PageCopies.h"
#include "platform/application/TApplication.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TPageControl.h"
#include "platform/application/TStatusBar.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/dialogs/TFontDialog.h"
#include "platform/dialogs/TGoToLineDialog.h"
#include "platform/dialogs/TOpenDialog.h"
#include "platform/dialogs/TPrintDialog.h"
#include "platform/richedit/TRichEdit.h"

#include <QApplication>
#include <QEvent>

namespace {

// "Bez tytułu", untitled.
const QString untitledPrefix = QStringLiteral("Bez tytu\u0142u");

// T needs a constructor that takes the form as owner. Callers just store the pointer and do not
// delete it.
template<typename T>
T* component(TKalamoForm* owner, const char* name)
{
    T* c = new T(owner);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

TKalamoForm::TKalamoForm(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("KalamoForm"));
    setWindowTitle(QStringLiteral("Kalamo"));
    setFont(TFont().toQFont());
    setWindowIcon(kalamoIcon());
    KeyPreview = true;
    Position = poScreenCenter;

    createComponents();
    createMenus();
    // NewRichEditChange uses this pointer without a null check, so it must be set before the first
    // page can be edited.
    m_pageCopies = new PageCopies(*this);

    OnKeyDown
        = [this](QObject* sender, int& key, Qt::KeyboardModifiers shift) { FormKeyDown(sender, key, shift); };
    OnCloseQuery = [this](QObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    // Qt emits this when the desktop session is ending; the handler may ask about modified pages
    // and can cancel the session's end.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TKalamoForm::commitDataRequested);
    // The page brought to the front is compared with its file.
    connect(
        PageControl1, &QTabWidget::currentChanged, this, [this] { queueDiskCheck(DiskCheck::ActivePage); });

    setDesignSize(551, 429);
    // commitDataRequested relies on Run returning after its body has failed; here too, an error in
    // FormCreate is left to Run rather than to this constructor.
    Application.Run([this] { FormCreate(this); });
}

// Child widgets are deleted by the QWidget base destructor, when this class's members are already
// gone, so callbacks that capture this window have to be cut here.
TKalamoForm::~TKalamoForm()
{
    // The application's handlers point into this window.
    Application.setOnIdle(nullptr);
    Application.setOnHint(nullptr);
    // The pages go after this window's own part; their going is no page
    // change to show.
    PageControl1->disconnect(this);
}

void TKalamoForm::createComponents()
{
    PageControl1 = component<TPageControl>(this, "PageControl1");
    PageControl1->setAccessibleName(QStringLiteral("Documents"));
    setCentralWidget(PageControl1);
    // StatusBar is still null at this point, so no page may be added until it has been created
    // below.
    connect(PageControl1, &QTabWidget::currentChanged, this, guarded([this] { ShowActivePageStatus(); }));

    StatusBar = component<TStatusBar>(this, "StatusBar");
    StatusBar->setFixedHeight(scaled(19));
    StatusBar->setHint(
        QStringLiteral("|Line, Column, Position, Insert/Overwrite, CapsLock, NumLock, File path"));
    // Panels are added in table order, Line first and Hint last; a row inserted in the middle
    // moves the ones after it.
    const struct {
        int width;
        const char* shows;
    } panels[] = {{50, "Line"}, {50, "Column"}, {60, "Position"}, {35, "Insert or overwrite"},
        {35, "Caps Lock"}, {35, "Num Lock"}, {50, "Hint"}};
    for (const auto& panel : panels)
        StatusBar->AddPanel(scaled(panel.width), QString::fromLatin1(panel.shows));
    setStatusBar(StatusBar);

    OpenDialog1 = component<TOpenDialog>(this, "OpenDialog1");
    OpenDialog1->DefaultExt = QStringLiteral("pas");
    OpenDialog1->Options = {ofHideReadOnly, ofAllowMultiSelect};
    // Labels and patterns alternate, split by "|"; several patterns for one label are split by
    // ";".
    OpenDialog1->Filter
        = QStringLiteral("Delphi PAS (*.pas)|*.pas|RichText  (*.rtf)|*.rtf|Plain Text (*.txt)|*.txt|"
                         "Delphi DPR (*.dpr)|*.dpr|"
                         "Delphi backup files (*.~pa, *.~dp, *.~df)|*.~pa;*.~dp;*.~df|"
                         "Delphi DFM (*.dfm)|*.dfm|All Files (*.*)|*.*");
    OpenDialog1->FilterIndex = 1;

    SaveDialog1 = component<TSaveDialog>(this, "SaveDialog1");
    SaveDialog1->DefaultExt = QStringLiteral("pas");
    // confirmWriteOver lets a path other than the page's own through without asking, so
    // ofOverwritePrompt matters when Save As picks a different existing file.
    SaveDialog1->Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist};
    SaveDialog1->Filter
        = QStringLiteral("Delphi PAS (*.pas)|*.pas|Rich Text (*.rtf)|*.rtf|Plain Text (*.txt)|*.txt|"
                         "Delphi DFM (*.dfm)|*.dfm");
    SaveDialog1->FilterIndex = 1;

    FindDialog1 = component<TFindDialog>(this, "FindDialog1");
    ReplaceDialog1 = component<TReplaceDialog>(this, "ReplaceDialog1");
    connect(FindDialog1, &TFindDialog::find, this,
        guarded([this](TFindDialog* sender) { FindDialog1Find(sender); }));
    // The replace dialog is a TFindDialog as well, so both share one find handler, and the sender
    // tells it which dialog asked.
    connect(ReplaceDialog1, &TFindDialog::find, this,
        guarded([this](TFindDialog* sender) { FindDialog1Find(sender); }));
    connect(ReplaceDialog1, &TFindDialog::replace, this,
        guarded([this](TFindDialog* sender) { ReplaceDialog1Replace(sender); }));

    FontDialog1 = component<TFontDialog>(this, "FontDialog1");
    FontDialog1->Options = {fdEffects};

    PrintDialog = component<TPrintDialog>(this, "PrintDialog");
    PrintDialog->Collate = true;
    PrintDialog->Options = {poPrintToFile, poPageNums};

    PrinterSetupDialog = component<TPrinterSetupDialog>(this, "PrinterSetupDialog");

    GoToLineDialog1 = component<TGoToLineDialog>(this, "GoToLineDialog1");
}

// A status tip ends here, while an activation still goes on to the base class. Requests made
// before the queued check runs merge into one, and AllPages wins over ActivePage.
bool TKalamoForm::event(QEvent* event)
{
    // Menus report highlighted items with status tips; the application's
    // hint takes them, and the status bar's panels show it, not Qt.
    if (event->type() == QEvent::StatusTip)
        return true;
    // Coming back from another program: every page is compared with its
    // file.
    if (event->type() == QEvent::WindowActivate)
        queueDiskCheck(DiskCheck::AllPages);
    return TForm::event(event);
}

void TKalamoForm::FormCreate(QObject* /*Sender*/)
{
    Application.setIcon(windowIcon());
    UpdateMenus();
    Application.setOnHint([this](QObject* sender) { ShowAppHint(sender); });
    Application.setOnIdle([this](QObject* sender, bool& done) { AppIdle(sender, done); });
}

// Call this whenever the page count may have moved to or from zero, as mmNewClick and closePage
// do. It enables mmSave for any page; mmFileClick narrows that to a modified one.
void TKalamoForm::UpdateMenus()
{
    const bool pages = PageControl1->PageCount() != 0;
    for (TMenuItem* item :
        {mmEdit, mmSearch, mmClose, mmCloseAll, mmSave, mmSaveAs, mmSaveAll, mmPrint, pmaFind, pmaReplace})
        item->setEnabled(pages);
}

// LastPage must already be the page being built. The editor has to become its first control,
// because the rest of the window finds it through Controls(0).
void TKalamoForm::SetupEditor(TRichEdit* Editor)
{
    Editor->setParent(LastPage);
    Editor->setAlign(alClient);
    Editor->setScrollBars(ssBoth);
    Editor->setWordWrap(false);
    Editor->setWantTabs(true);
    // Keeps the selection visible while the focus is elsewhere, such as in the find dialog.
    Editor->setHideSelection(false);
    Editor->setShowHint(false);
    Editor->setModified(false);
    Editor->setMaxLength(0);
    // Attached after the properties are set, so that setting them up does not count as an edit.
    Editor->OnChange = [this](QObject* sender) { NewRichEditChange(sender); };
    Editor->OnSelectionChange = [this](QObject* sender) { NewRichEditSelectionChange(sender); };
    Editor->show();
}

void TKalamoForm::mmFileClick(QObject* /*Sender*/)
{
    TTabSheet* page = PageControl1->ActivePage();
    // Without a page the editor is null, and Save is disabled.
    auto* editor = page ? qobject_cast<TRichEdit*>(page->Controls(0)) : nullptr;
    mmSave->setEnabled(editor && editor->Modified());
}

void TKalamoForm::mmNewClick(QObject* /*Sender*/)
{
    // The count is not lowered when a page closes, so numbers do not repeat: after making 1 and 2
    // and closing 2, the next page is "Bez tytułu3".
    ++UntitledCount;
    const QString name = untitledPrefix + QString::number(UntitledCount);
    LastPage = new DocumentPage(PageControl1, DocumentPage::Origin::Untitled);
    LastPage->setCaption(name);
    LastPage->setHint(name);
    LastPage->setShowHint(false);
    LastPage->setPageControl(PageControl1);
    PageControl1->setActivePage(LastPage);
    PageControl1->ActivePage()->setPopupMenu(pmActivePage);
    PageControl1->setShowHint(false);
    LastEditor = new TRichEdit(LastPage);
    SetupEditor(LastEditor);
    setActiveControl(LastEditor);
    LastEditor->setModified(false);
    UpdateMenus();
    // The page became active before it had an editor, so the status is shown again now that there
    // is a caret to report.
    ShowActivePageStatus();
}

// The sender's own page goes to the copies, found as the editor's parent widget, while the "*" is
// decided from the active page alone. This method only adds the marker; it does not take it away.
void TKalamoForm::NewRichEditChange(QObject* Sender)
{
    // Whichever page changed is kept, active or not.
    if (auto* editor = qobject_cast<TRichEdit*>(Sender))
        m_pageCopies->pageChanged(qobject_cast<TTabSheet*>(editor->parentWidget()));

    // The marker follows the active page, whichever editor changed.
    TTabSheet* page = PageControl1->ActivePage();
    if (!page)
        return;
    auto* editor = qobject_cast<TRichEdit*>(page->Controls(0));
    if (!editor || !editor->Modified())
        return;
    // Keeps the marker single: the first edit turns "Bez tytułu3" into "Bez tytułu3*", and later
    // edits stop here.
    if (page->Caption().endsWith(QLatin1Char('*')))
        return;
    page->setCaption(page->Caption() + QLatin1Char('*'));
}

void TKalamoForm::mmMultiLineClick(QObject* /*Sender*/)
{
    // The check mark is flipped first because the tab layout is then read back from it.
    mmMultiLine->setChecked(!mmMultiLine->Checked());
    PageControl1->setMultiLine(mmMultiLine->Checked());
}
