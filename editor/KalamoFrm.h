#pragma once

#include "editor/KalamoFrmMessages.h"
#include "platform/application/TForm.h"
#include "platform/desktop/DesktopWindow.h"

#include <QString>
#include <QStringList>

class DocumentPage;
class PageCopies;
struct FileStamp;
struct PageCopy;
class QSessionManager;
class TMainMenu;
class TMenuItem;
class TPopupMenu;
class TPageControl;
class TTabSheet;
class TStatusBar;
class TRichEdit;
class TOpenDialog;
class TSaveDialog;
class TFindDialog;
class TReplaceDialog;
class TFontDialog;
class TPrintDialog;
class TPrinterSetupDialog;
class TGoToLineDialog;
class TPasConversion;

// The editor's one window. Every document is a page of PageControl1: a tab
// sheet whose first control (Controls(0)) is the document's TRichEdit. The
// page's caption is its file name, or "Bez tytułu" and a number for an
// untitled page, with one trailing "*" while the editor is modified; its
// Hint is the document's path.
//
// The components below are owned by the window for its whole life and
// carry their names as objectName. Handlers keep the names they are bound
// under; the methods are spread over KalamoFrm*.cpp by command group.
class TKalamoForm : public TForm {
    Q_OBJECT
public:
    explicit TKalamoForm(QWidget* parent = nullptr);
    ~TKalamoForm() override;

    // Visual children, top to bottom.
    TPageControl* PageControl1 = nullptr;
    TStatusBar* StatusBar = nullptr;

    // The main menu, in menu order.
    TMainMenu* mmMainMenu = nullptr;
    TMenuItem* mmFile = nullptr;
    TMenuItem* mmNew = nullptr;
    TMenuItem* mmOpen = nullptr;
    TMenuItem* N9 = nullptr;
    TMenuItem* mmClose = nullptr;
    TMenuItem* mmCloseAll = nullptr;
    TMenuItem* N3 = nullptr;
    TMenuItem* mmSave = nullptr;
    TMenuItem* mmSaveAs = nullptr;
    TMenuItem* mmSaveAll = nullptr;
    TMenuItem* N4 = nullptr;
    TMenuItem* mmPrint = nullptr;
    TMenuItem* mmPrinterSetup = nullptr;
    TMenuItem* N5 = nullptr;
    TMenuItem* mmExit = nullptr;
    TMenuItem* mmEdit = nullptr;
    TMenuItem* mmUndo = nullptr;
    TMenuItem* mmSelectAll = nullptr;
    TMenuItem* N8 = nullptr;
    TMenuItem* mmCut = nullptr;
    TMenuItem* mmCopy = nullptr;
    TMenuItem* mmPaste = nullptr;
    TMenuItem* N10 = nullptr;
    TMenuItem* Font1 = nullptr;
    TMenuItem* mmSearch = nullptr;
    TMenuItem* mmFind = nullptr;
    TMenuItem* mmFindAgain = nullptr;
    TMenuItem* mmReplace = nullptr;
    TMenuItem* mmView = nullptr;
    TMenuItem* mmMultiLine = nullptr;
    TMenuItem* mmStatusBar = nullptr;
    TMenuItem* mmHelp = nullptr;
    TMenuItem* mmAbout = nullptr;

    // The context menu of every page.
    TPopupMenu* pmActivePage = nullptr;
    TMenuItem* pmaClosePage = nullptr;
    TMenuItem* pmaCloseAllPages = nullptr;
    TMenuItem* N6 = nullptr;
    TMenuItem* pmaNew = nullptr;
    TMenuItem* pmaOpen = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* pmaSave = nullptr;
    TMenuItem* pmaSaveAs = nullptr;
    TMenuItem* pmaSaveAll = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* pmaFind = nullptr;
    TMenuItem* pmaReplace = nullptr;
    TMenuItem* N7 = nullptr;
    TMenuItem* pmaExit = nullptr;

    // The common dialogs.
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TFindDialog* FindDialog1 = nullptr;
    TReplaceDialog* ReplaceDialog1 = nullptr;
    TFontDialog* FontDialog1 = nullptr;
    TPrintDialog* PrintDialog = nullptr;
    TPrinterSetupDialog* PrinterSetupDialog = nullptr;
    // Ctrl+G's, which no menu offers.
    TGoToLineDialog* GoToLineDialog1 = nullptr;

    // The window's events (KalamoFrm.cpp; closing in KalamoFrmDocuments.cpp,
    // keys also in KalamoFrmStatus.cpp). Key is a Qt key code; setting it to
    // 0 uses the key up.
    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);

    // Pages and menus (KalamoFrm.cpp).
    void UpdateMenus();
    void SetupEditor(TRichEdit* Editor);
    void mmFileClick(QObject* Sender);
    void mmNewClick(QObject* Sender);
    void NewRichEditChange(QObject* Sender);
    void mmMultiLineClick(QObject* Sender);

    // Opening documents (KalamoFrmOpen.cpp); OpenFile is declared with the
    // window messages below.
    void mmOpenClick(QObject* Sender);

    // Saving documents (KalamoFrmSave.cpp). Each command acts on the page
    // that was active when it began, even if another page becomes active
    // while one of its dialogs is open.
    void mmSaveClick(QObject* Sender);
    void mmSaveAsClick(QObject* Sender);
    void mmSaveAllClick(QObject* Sender);
    // Runs Save on the page (Save As when it has no file of its own, or its
    // load failed) and returns whether the page was written; false when the
    // user cancelled the Save As dialog. A failure is an Exception.
    bool SavePage(TTabSheet* Page);
    // Save As on the page: false when the user cancelled the dialog (or the
    // page was closed meanwhile). On a failure the page keeps its path,
    // caption and Modified.
    bool SaveAsPage(TTabSheet* Page);
    // Writes the page's text to the path as a form file and returns the
    // bytes written (and, given Stamp, what the file is then); the file is
    // not touched unless the whole text converts.
    QByteArray SaveFormFile(TTabSheet* Page, const QString& FileName, FileStamp* Stamp = nullptr);

    // Files changed by other programs (KalamoFrmDisk.cpp). Each page with a
    // file of its own keeps a record of what it last read or wrote there;
    // it is compared with the file (a stat, the bytes only when the stat
    // differs) when the window becomes active, when the page becomes the
    // active page, and before every write of the page. An unmodified page
    // whose file changed is offered a reload; a page whose file went away
    // becomes modified and says so once; before a write over a file that
    // changed since, the user is asked whether to overwrite it.
    //
    // Every page now (the window became active): those whose file went
    // become modified, and the active page is checked fully.
    void CheckFilesOnDisk();
    // The active page: the reload question, or the note that the file went.
    void CheckActivePageOnDisk();
    // Reads the page's file again through its own loader, keeping the
    // caret's line; the page is then unmodified. Not undoable: the editor's
    // loading replaces its document and what it could undo.
    void ReloadPage(DocumentPage& Page);

    // Closing pages and quitting (KalamoFrmDocuments.cpp). A modified page
    // is closed only after the user answered No, or Yes and the save went
    // through; a Yes whose save did not happen counts as Cancel.
    void pmaClosePageClick(QObject* Sender);
    void mmCloseAllClick(QObject* Sender);
    void mmExitClick(QObject* Sender);
    // The desktop session asks the program to end (log-off, shut-down):
    // the close question runs, and CanEnd false refuses. Without leave to
    // ask the user, a modified page refuses by itself, and so does a box or
    // dialog on screen. When the session may end, the program ends at once,
    // so that nothing is asked twice.
    void QueryEndSession(bool MayAsk, bool& CanEnd);

    // Copies of unsaved pages (PageCopies.h; the restore in
    // KalamoFrmRestore.cpp). Every modified page is kept in the copies
    // folder until it is saved or closed, or the window ends normally.
    PageCopies& pageCopies() const { return *m_pageCopies; }
    // The page was written to its file: its copy is no longer needed.
    void pageWritten(TTabSheet* Page);
    // Offers, in one box, the pages that instances which are gone left
    // unsaved; Yes opens them as modified pages with their captions and
    // paths, No deletes the copies. Nothing is asked when there are none.
    void OfferKeptCopies();
    // Every modified page's copy is brought up to date now.
    void WriteCopiesNow();
    // The program is being ended from outside (a signal, the display gone):
    // the copies are written without a question, and an instance that has
    // none to keep leaves nothing of itself in their folder.
    void WriteCopiesForTheEnd();

    // Find and replace (KalamoFrmSearch.cpp).
    void mmFindClick(QObject* Sender);
    void mmFindAgainClick(QObject* Sender);
    void mmReplaceClick(QObject* Sender);
    void FindDialog1Find(QObject* Sender);
    void ReplaceDialog1Replace(QObject* Sender);

    // Status bar, idle and hint (KalamoFrmStatus.cpp). The line, column
    // and position panels follow the editor of the active page only.
    void NewRichEditSelectionChange(QObject* Sender);
    // Whenever another page becomes active, a page has been made or opened,
    // or the last page has closed: the line, column and position panels
    // show the active page's caret, and the hint panel its path, all of
    // them empty without a page. The hint panel follows the application's
    // hint again at its next change.
    void ShowActivePageStatus();
    void UpdateKeyStates();
    void CheckStatus(QObject* Sender);
    void AppIdle(QObject* Sender, bool& Done);
    void ShowAppHint(QObject* Sender);
    void mmStatusBarClick(QObject* Sender);

    // Edit, font and print (KalamoFrmEdit.cpp).
    void mmEditClick(QObject* Sender);
    void mmUndoClick(QObject* Sender);
    void mmSelectAllClick(QObject* Sender);
    void mmCutClick(QObject* Sender);
    void mmCopyClick(QObject* Sender);
    void mmPasteClick(QObject* Sender);
    void SelectFont(QObject* Sender);
    void mmPrintClick(QObject* Sender);
    void mmPrinterSetupClick(QObject* Sender);
    void mmAboutClick(QObject* Sender);
    // Ctrl+G: asks for a line number and puts the caret at that line's start.
    void GoToLine();

    // --- Window messages: the instance query, the hand-over of a file and
    // --- the missing-file report (KalamoFrmMessages.cpp) are declared here.

    // The window's handle on the desktop: the endpoint under the class name
    // TKalamoForm through which a second start finds it; 0 when the per-user
    // directory was refused.
    HWND Handle() const;
    // Hands a message to its handler: UM_ACTIVATE and UM_FILEMISSING have
    // their own, everything else goes to DefaultHandler.
    void WndProc(TMessage& Message);
    // Answers FindInstanceMsg with InstanceAnswer and opens the file that a
    // second start hands over in UM_OPENFILE.
    void DefaultHandler(TMessage& Message);
    void UMActivate(TMessage& Message);
    void UMFileMissing(TMessage& Message);
    // Opens the file as a new page; a path at which no file exists gives no
    // page and, once the event loop comes round, the missing-file box. The
    // path is one of pathFromBytes. Every road into it reports a failure
    // with OpeningErrorText.
    void OpenFile(const QString& FileName);
    // "Error opening " + the path + " - " + the message, the path readable.
    static QString OpeningErrorText(const QString& FileName, const QString& Message);
    void SetForegroundWindow();

protected:
    bool event(QEvent* event) override;

private:
    // The three loaders of OpenFile and the steps they share.
    void OpenPascalFile(const QString& FileName);
    void OpenTextFile(const QString& FileName);
    void OpenFormFile(const QString& FileName);
    void loadDocument(const QString& FileName, void (TKalamoForm::*fill)(DocumentPage&, TRichEdit&));
    void fillPascalSource(DocumentPage& Page, TRichEdit& Editor);
    void fillTextFile(DocumentPage& Page, TRichEdit& Editor);
    void fillFormFile(DocumentPage& Page, TRichEdit& Editor);
    void reportMissingFile(const QString& FileName);
    // The page that already shows the file at the path (the same device and
    // inode, however the path is spelled), or nullptr.
    DocumentPage* pageShowing(const QString& FileName) const;

    // Whether the page may be written over the file at path: true unless
    // the file changed since the page's record and the user said No to
    // overwriting it. A file that changed only in its stat renews the
    // record.
    bool confirmWriteOver(DocumentPage& Page, const QString& FileName);
    // The disk checks of activation, run once the event loop comes round
    // and nothing modal is up (a check skipped meanwhile runs afterwards).
    enum class DiskCheck { ActivePage, AllPages };
    void queueDiskCheck(DiskCheck Check);
    void runQueuedDiskCheck();
    bool m_diskCheckQueued = false;
    bool m_diskCheckAllPages = false;
    // Inside a command or a question of the program's own: checks wait.
    int m_diskChecksHeld = 0;
    friend class DiskChecksHeld;

    void createComponents();
    // Builds both menus from their tables (KalamoFrmMenus.cpp).
    void createMenus();

    // Closes the page asked about, after the save question if it is
    // modified; returns whether it closed.
    bool closeAsking(TTabSheet* Page);
    void closePage(TTabSheet* Page);
    void commitDataRequested(QSessionManager& Manager);
    // A page made again from its copy; false, with a warning, when its
    // content does not load.
    bool restorePage(const PageCopy& Copy);
    PageCopies* m_pageCopies = nullptr;
    // A close question is on screen; another one meanwhile refuses.
    bool m_askingToClose = false;

    // The path that an opener last found missing.
    QString MissingFileName;
    // Every missing path not yet reported, oldest first: several opens can
    // come before the first box shows.
    QStringList m_missingFiles;
    // Untitled pages made so far in this run; it only ever grows.
    int UntitledCount = 0;
    // The editor and the tab sheet created most recently; only the code
    // building a page reads them, since a close may have destroyed them.
    TRichEdit* LastEditor = nullptr;
    TTabSheet* LastPage = nullptr;
    // The converter of a Pascal open in progress, released by that open.
    TPasConversion* PasConversion = nullptr;

    DesktopWindow::Handler windowMessages();
    // Made last, so that no message can reach a window still being built.
    DesktopWindow m_window {"TKalamoForm", windowMessages()};
};
