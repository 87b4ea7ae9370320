// The two menus of the window, built from one table each, in menu order.

#include "editor/KalamoFrm.h"

#include "platform/application/TMenuItem.h"

namespace {

using Handler = void (TKalamoForm::*)(QObject*);
using Field = TMenuItem* TKalamoForm::*;

// Bits for MenuRow::flags, tested one by one in makeItem, so a row may combine them: 3 would give
// an item both hidden and checked. A new flag needs the next free bit, 4.
enum Flag { Hidden = 1, Checked = 2 };

// The tables fill this by position, so adding or moving a field means changing each row of both
// tables with it.
struct MenuRow {
    bool topLevel;
    // A pointer to member: it says which of the form's item pointers makeItem sets, so a row can
    // be written before any form exists.
    Field field;
    const char* name;
    const char* caption; // UTF-8
    // For example 16462 is 0x404E: 0x4000 for Ctrl plus 0x4E, the key N. Likewise 32883 is 0x8073,
    // Alt with F4. Rows without a key hold 0.
    int shortCut; // as stored: virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt
    // Null for separators and for menus that run nothing when opened.
    Handler onClick;
    int flags;
    const char* hint;
};

using F = TKalamoForm;

// Row order carries the structure: a row with topLevel set starts a menu, and the rows after it
// belong to that menu until the next such row. So mmUndo to Font1 land under mmEdit. The first row
// must be a top-level one, as createMenus has no menu to add to before it.
const MenuRow mainMenu[] = {
    {true, &F::mmFile, "mmFile", "File", 0, &F::mmFileClick, 0, nullptr},
    {false, &F::mmNew, "mmNew", "New", 16462, &F::mmNewClick, 0, nullptr},
    {false, &F::mmOpen, "mmOpen", "Open", 16463, &F::mmOpenClick, 0, nullptr},
    {false, &F::N9, "N9", "-", 0, nullptr, 0, nullptr},
    {false, &F::mmClose, "mmClose", "Close", 16499, &F::pmaClosePageClick, 0, nullptr},
    {false, &F::mmCloseAll, "mmCloseAll", "Close All", 0, &F::mmCloseAllClick, 0, nullptr},
    {false, &F::N3, "N3", "-", 0, nullptr, 0, nullptr},
    {false, &F::mmSave, "mmSave", "Save", 16467, &F::mmSaveClick, 0, nullptr},
    {false, &F::mmSaveAs, "mmSaveAs", "Save As", 123, &F::mmSaveAsClick, 0, nullptr},
    {false, &F::mmSaveAll, "mmSaveAll", "Save All", 0, &F::mmSaveAllClick, 0, nullptr},
    {false, &F::N4, "N4", "-", 0, nullptr, 0, nullptr},
    {false, &F::mmPrint, "mmPrint", "Print", 16464, &F::mmPrintClick, 0, nullptr},
    {false, &F::mmPrinterSetup, "mmPrinterSetup", "Printer Setup", 0, &F::mmPrinterSetupClick, 0, nullptr},
    {false, &F::N5, "N5", "-", 0, nullptr, 0, nullptr},
    {false, &F::mmExit, "mmExit", "Exit", 32883, &F::mmExitClick, 0, nullptr},
    {true, &F::mmEdit, "mmEdit", "Edit", 0, &F::mmEditClick, 0, nullptr},
    {false, &F::mmUndo, "mmUndo", "Undo", 16474, &F::mmUndoClick, 0, nullptr},
    {false, &F::mmSelectAll, "mmSelectAll", "Select All", 16449, &F::mmSelectAllClick, 0, nullptr},
    {false, &F::N8, "N8", "-", 0, nullptr, 0, nullptr},
    {false, &F::mmCut, "mmCut", "Cut", 16472, &F::mmCutClick, 0, "Cut (Remove) selected text"},
    {false, &F::mmCopy, "mmCopy", "Copy", 16451, &F::mmCopyClick, 0, nullptr},
    {false, &F::mmPaste, "mmPaste", "Past", 16470, &F::mmPasteClick, 0, nullptr},
    {false, &F::N10, "N10", "-", 0, nullptr, 0, nullptr},
    {false, &F::Font1, "Font1", "Font", 0, &F::SelectFont, 0, nullptr},
    {true, &F::mmSearch, "mmSearch", "Search", 0, nullptr, 0, nullptr},
    {false, &F::mmFind, "mmFind", "Find", 16454, &F::mmFindClick, 0, nullptr},
    {false, &F::mmFindAgain, "mmFindAgain", "Find Next", 114, &F::mmFindAgainClick, 0, nullptr},
    {false, &F::mmReplace, "mmReplace", "Replace", 16466, &F::mmReplaceClick, 0, nullptr},
    {true, &F::mmView, "mmView", "View", 0, nullptr, 0, nullptr},
    {false, &F::mmMultiLine, "mmMultiLine", "&MultiLine", 0, &F::mmMultiLineClick, Hidden, nullptr},
    {false, &F::mmStatusBar, "mmStatusBar", "Status &Bar", 0, &F::mmStatusBarClick, Checked, nullptr},
    {true, &F::mmHelp, "mmHelp", "&Help", 0, nullptr, Hidden, nullptr},
    {false, &F::mmAbout, "mmAbout", "&About", 0, &F::mmAboutClick, 0, nullptr},
};

// The page popup's New and Open do what their main-menu namesakes do.
const MenuRow pagePopup[] = {
    {false, &F::pmaClosePage, "pmaClosePage", "Close Page", 0, &F::pmaClosePageClick, 0, nullptr},
    {false, &F::pmaCloseAllPages, "pmaCloseAllPages", "Close All Pages", 0, &F::mmCloseAllClick, 0, nullptr},
    {false, &F::N6, "N6", "-", 0, nullptr, 0, nullptr},
    {false, &F::pmaNew, "pmaNew", "New", 0, &F::mmNewClick, 0, nullptr},
    {false, &F::pmaOpen, "pmaOpen", "Open", 0, &F::mmOpenClick, 0, nullptr},
    {false, &F::N2, "N2", "-", 0, nullptr, 0, nullptr},
    {false, &F::pmaSave, "pmaSave", "Save", 0, &F::mmSaveClick, 0, nullptr},
    {false, &F::pmaSaveAs, "pmaSaveAs", "Save As", 0, &F::mmSaveAsClick, 0, nullptr},
    {false, &F::pmaSaveAll, "pmaSaveAll", "Save All", 0, &F::mmSaveAllClick, 0, nullptr},
    {false, &F::N1, "N1", "-", 0, nullptr, 0, nullptr},
    {false, &F::pmaFind, "pmaFind", "Find", 0, &F::mmFindClick, 0, nullptr},
    {false, &F::pmaReplace, "pmaReplace", "Replace", 0, &F::mmReplaceClick, 0, nullptr},
    {false, &F::N7, "N7", "-", 0, nullptr, 0, nullptr},
    {false, &F::pmaExit, "pmaExit", "Exit", 0, &F::mmExitClick, 0, nullptr},
};

TMenuItem* makeItem(TKalamoForm* form, const MenuRow& row)
{
    auto* item = new TMenuItem(form, QLatin1String(row.name), QString::fromUtf8(row.caption),
        row.topLevel ? TMenuItem::Kind::Menu : TMenuItem::Kind::Command, ShortCutFromStored(row.shortCut));
    // Calling through a null member pointer is undefined, so a row without a handler gets no
    // OnClick at all.
    if (row.onClick) {
        const Handler handler = row.onClick;
        // The lambda keeps the plain form pointer, so the item must not fire once the form is
        // gone.
        item->OnClick = [form, handler](QObject* sender) { (form->*handler)(sender); };
    }
    if (row.flags & Hidden)
        item->setVisible(false);
    if (row.flags & Checked)
        item->setChecked(true);
    if (row.hint)
        item->setHint(QString::fromUtf8(row.hint));
    // The commands reach their items through these members, as mmEditClick does when it enables
    // mmPaste or mmCut, so two rows must not name the same field: the later would replace the
    // earlier.
    form->*row.field = item;
    return item;
}

} // namespace

// Has to run before anything that uses the item members or opens a file, since loadDocument gives
// pmActivePage to each page it makes.
void TKalamoForm::createMenus()
{
    mmMainMenu = new TMainMenu(this, QStringLiteral("mmMainMenu"));
    // The menu now being filled; null only until the first row is read.
    TMenuItem* menu = nullptr;
    for (const MenuRow& row : mainMenu) {
        TMenuItem* item = makeItem(this, row);
        if (row.topLevel) {
            mmMainMenu->Add(item);
            menu = item;
        } else {
            menu->Add(item);
        }
    }
    setMenu(mmMainMenu);

    // The popup is flat: topLevel is not looked at here, and it is false in each row, so makeItem
    // builds them all as commands.
    pmActivePage = new TPopupMenu(this, QStringLiteral("pmActivePage"));
    for (const MenuRow& row : pagePopup)
        pmActivePage->Add(makeItem(this, row));
}
