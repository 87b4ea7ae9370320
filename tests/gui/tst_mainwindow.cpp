// The main window driven offscreen through its keys and menus: which
// commands a page enables, untitled pages, the modified marker, the menu
// shortcut chain and key preview, the page popup, access keys.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "editor/KalamoIcon.h"
#include "platform/Exception.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TStatusBar.h"

#include <QAccessible>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWindow>

using formdriver::Session;
using formdriver::untitled;

namespace {

// Counts the KeyPress events that reach a widget.
class KeyCounter : public QObject {
public:
    // Qt lets go of a filter when the filter object is destroyed, so a counter on the stack may go
    // before the widget it watches.
    explicit KeyCounter(QWidget* w) { w->installEventFilter(this); }
    // Key codes in the order they arrived, repeats included. Tests clear the list between two
    // steps when only the next stroke matters.
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // One stroke also brings a ShortcutOverride and a KeyRelease event; without the type check
        // it would be counted more than once.
        if (e->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(e)->key();
        // Returning false lets the event go on to the widget, so counting changes nothing about
        // what gets typed.
        return false;
    }
};

// Records the keys FormKeyDown is given, passing them on to it.
QList<int>* recordKeyDown(TKalamoForm& form)
{
    // The caller owns the list and the handler keeps a bare pointer to it, so the list has to
    // outlive the last key sent to the form. The tests hold it in a unique_ptr for that.
    auto* keys = new QList<int>;
    // Copied before the assignment below. A wrapper that read form.OnKeyDown at call time would
    // call itself.
    auto original = form.OnKeyDown;
    // The key comes by reference and a handler may change it, so it is recorded before the
    // original runs: the list holds the key as it arrived.
    form.OnKeyDown = [keys, original](QObject* s, int& key, Qt::KeyboardModifiers shift) {
        *keys << key;
        // Called without a check for an empty handler, so the form must already have its OnKeyDown
        // set when it is wrapped.
        original(s, key, shift);
    };
    return keys;
}

// Counts the clicks of an item, running its handler as before.
int* countClicks(TMenuItem* item)
{
    // Belongs to the caller, as with recordKeyDown; the item's handler goes on writing through
    // this pointer for as long as the wrapper is installed.
    auto* count = new int(0);
    auto original = item->OnClick;
    // The count goes up before the original handler runs, and also for an item that has none, so
    // it tells that the item was clicked and not that anything was done.
    item->OnClick = [count, original](QObject* s) {
        ++*count;
        if (original)
            original(s);
    };
    return count;
}

} // namespace

// Qt Test runs each private slot as a test, and runs a slot ending in _data first to get the rows
// for its namesake. Each test builds its own Session, so pages, handlers and page numbers do not
// pass from one to the next; the application palette does, and the one test that changes it puts
// it back.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void commandsFollowThePages();
    void newNumbersPagesForTheWholeRun();
    void removingTheActivePageActivatesTheNextOne();
    void markerGoesOnceOnTheActivePage();
    void undoKeepsTheMarker();
    void saveShortcutIsUsedUpWhenNothingChanged();
    void shortcutsOfDisabledMenusDoNothing_data();
    void shortcutsOfDisabledMenusDoNothing();
    void keyPreviewSeesOtherKeysFirst();
    void keysFromTheWindowSystemTakeTheSameRoad();
    void tabTypesATab();
    void rightClickOnTheEditorShowsThePagePopup();
    void popupNewMakesAPage();
    void accessKeysOpenMenus();
    void accessKeysAreUniqueInEachMenu();
    void multiLineTogglesTheTabRows();
    void exitClosesTheWindow();
    void handlerErrorsShowTheBoxAndTheProgramGoesOn();
    void windowIsCentredWithItsIcon();
    void screenReadersSeeMenusTabsAndEditors();
    void screenReadersReadMenuItemsWithoutTheKey();
    void menuKeysNeverActAsQtShortcuts();
    void pagesArePaperUnderADarkDesktop_data();
    void pagesArePaperUnderADarkDesktop();
};

// Checks the same two lists three times: with no page, with one, and with none again, so that both
// directions of the change are covered.
void MainWindowTest::commandsFollowThePages()
{
    Session s;
    QVERIFY(s.active());
    TKalamoForm& f = *s.form;

    // Whole menus stand beside single commands here. Edit and Search are switched off as menus,
    // while in the File menu the single items are.
    const QList<TMenuItem*> needPage = {f.mmEdit, f.mmSearch, f.mmClose, f.mmCloseAll, f.mmSave, f.mmSaveAs,
        f.mmSaveAll, f.mmPrint, f.pmaFind, f.pmaReplace};
    // Select All, Find and Replace stay enabled even without a page. What stops them then is the
    // disabled Edit or Search menu above them, which shortcutsOfDisabledMenusDoNothing checks
    // through their keys.
    const QList<TMenuItem*> always
        = {f.mmFile, f.mmNew, f.mmOpen, f.mmPrinterSetup, f.mmExit, f.mmView, f.mmStatusBar, f.mmSelectAll,
            f.mmFind, f.mmReplace, f.pmaClosePage, f.pmaNew, f.pmaOpen, f.pmaSave, f.pmaExit};
    // The object name is the failure message because one line checks a whole list and would not
    // otherwise tell which item differed.
    auto expect = [&](bool pages) {
        for (TMenuItem* item : needPage)
            QVERIFY2(item->Enabled() == pages, qPrintable(item->objectName()));
        for (TMenuItem* item : always)
            QVERIFY2(item->Enabled(), qPrintable(item->objectName()));
    };

    expect(false);
    QVERIFY(!f.mmHelp->Visible());
    // Hidden in the menu, yet its action still works when triggered, as multiLineTogglesTheTabRows
    // does.
    QVERIFY(!f.mmMultiLine->Visible());
    QVERIFY(f.mmStatusBar->Visible());
    QVERIFY(f.mmStatusBar->Checked());
    // actions() lists hidden entries too: the four visible menus and the hidden Help make 5.
    QCOMPARE(f.menuBar()->actions().size(), 5);

    s.key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 1);
    expect(true);

    // Until closing exists, the page goes the way a close takes it.
    delete s.page(0);
    // Deleting the page directly runs no command, so the menus are brought up to date by hand
    // before they are checked again.
    f.UpdateMenus();
    QCOMPARE(s.pageCount(), 0);
    QVERIFY(!f.PageControl1->ActivePage());
    expect(false);
}

// Numbers are handed out once per run and not taken back: after pages 1, 2 and 3, deleting page 2
// makes the next one number 4, not 2.
void MainWindowTest::newNumbersPagesForTheWholeRun()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    // The second page comes from the menu action and the others from the shortcut, to show that
    // both take numbers from one sequence.
    s.form->mmNew->action()->trigger();
    s.key(Qt::Key_N, Qt::ControlModifier);

    QCOMPARE(s.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // An untitled page has no path, so its hint and its tab carry the same text as its
        // caption.
        QCOMPARE(s.page(i)->Caption(), untitled(i + 1));
        QCOMPARE(s.page(i)->Hint(), untitled(i + 1));
        QCOMPARE(s.form->PageControl1->tabText(i), untitled(i + 1));
        QCOMPARE(s.page(i)->ControlCount(), 1);
        QCOMPARE(s.editor(i)->font(), s.form->font()); // inherited, not set
        // The editor's geometry is in the page's coordinates, so equality with the page's rect
        // means it fills the page with no margin.
        QCOMPARE(s.editor(i)->geometry(), s.page(i)->rect());
        QVERIFY(!s.editor(i)->Modified());
        QVERIFY(s.editor(i)->toPlainText().isEmpty());
    }
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(2));
    // The new page's editor takes the focus without a click; the tests that type right after
    // Ctrl+N depend on this.
    QCOMPARE(QApplication::focusWidget(), s.editor(2));

    // Index 1 is page 2. Pages 1 and 3 remain, so the next page lands at index 2 with number 4.
    delete s.page(1);
    s.form->UpdateMenus();
    s.key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 3);
    QCOMPARE(s.page(2)->Caption(), untitled(4));
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(2));
}

// The pages start as 1, 2, 3, 4. Indexes shift left after each delete, so page(i) means a
// different page from step to step, and the checks compare captions instead.
void MainWindowTest::removingTheActivePageActivatesTheNextOne()
{
    Session s;
    for (int i = 0; i < 4; ++i)
        s.key(Qt::Key_N, Qt::ControlModifier);
    TPageControl* pages = s.form->PageControl1;
    // With no page left ActivePage() is null, which becomes an empty string here rather than a
    // crash in the comparison.
    auto active = [&] { return pages->ActivePage() ? pages->ActivePage()->Caption() : QString(); };

    pages->setActivePage(s.page(1));
    // Leaves 1, 3, 4. Page 3 has moved into the freed index and becomes active.
    delete s.page(1); // to its right
    QCOMPARE(active(), untitled(3));
    pages->setActivePage(s.page(2));
    // Index 2 is page 4 now. Nothing stands to its right, so the choice wraps round and leaves 1
    // and 3 with page 1 active.
    delete s.page(2); // the last: round to the first
    QCOMPARE(active(), untitled(1));
    pages->SelectNextPage(false); // backwards from the first: the last
    QCOMPARE(active(), untitled(3));
    pages->SelectNextPage(true);
    QCOMPARE(active(), untitled(1));
    // Index 1 is page 3, a page in the background; its removal must not move the active page.
    delete s.page(1); // not the active one
    QCOMPARE(active(), untitled(1));
    // The last page goes. There is no page to wrap round to, so the active page has to become null
    // rather than keep pointing at the deleted one.
    delete s.page(0);
    QCOMPARE(pages->PageCount(), 0);
    QVERIFY(!pages->ActivePage());
}

void MainWindowTest::markerGoesOnceOnTheActivePage()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("a"));
    QCOMPARE(s.page(0)->Caption(), untitled(1) + QLatin1Char('*'));
    QVERIFY(s.editor(0)->Modified());
    // More changes on a page already marked: a marker added on each change would give a caption
    // ending in several stars.
    s.type(QStringLiteral("bc"));
    s.key(Qt::Key_Return);
    QCOMPARE(s.page(0)->Caption(), untitled(1) + QLatin1Char('*'));
    // The marker belongs to the caption alone; the hint keeps the bare name.
    QCOMPARE(s.page(0)->Hint(), untitled(1));

    // A change in an editor whose page is not the active one: the marker
    // follows the active page, which is unchanged, so no caption moves.
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.editor(0)->insertPlainText(QStringLiteral("more"));
    QCOMPARE(s.page(1)->Caption(), untitled(2));
    // The first change on the active page marks page 2. Page 1, changed twice by now, still has a
    // single star.
    s.type(QStringLiteral("x"));
    QCOMPARE(s.page(1)->Caption(), untitled(2) + QLatin1Char('*'));
    QCOMPARE(s.page(0)->Caption(), untitled(1) + QLatin1Char('*'));
}

void MainWindowTest::undoKeepsTheMarker()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("ab"));
    TRichEdit* editor = s.editor(0);
    // Typed characters may be joined into one undo step or kept apart, so the loop runs until
    // nothing is left instead of counting steps.
    while (editor->document()->isUndoAvailable())
        editor->undo();
    QVERIFY(editor->toPlainText().isEmpty());
    // A QTextDocument's own modified flag goes back to clean when undo reaches the clean state.
    // Modified() does not follow it: the text is empty again, yet the page still counts as
    // changed.
    QVERIFY(editor->Modified());
    QCOMPARE(s.page(0)->Caption(), untitled(1) + QLatin1Char('*'));

    // Only assignment clears it.
    editor->setModified(false);
    QVERIFY(!editor->Modified());
}

// Ctrl+S runs in a fixed order: the File menu is clicked, its handler works out whether Save
// applies, and only then is Save clicked if it is enabled. The key is used up in both cases, so
// neither the form's preview nor the editor sees it.
void MainWindowTest::saveShortcutIsUsedUpWhenNothingChanged()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    std::unique_ptr<QList<int>> keyDown(recordKeyDown(*s.form));
    // Installed after Ctrl+N because the editor does not exist earlier; the recorders therefore
    // hold nothing from that stroke.
    KeyCounter editorKeys(s.editor(0));
    std::unique_ptr<int> fileClicks(countClicks(s.form->mmFile));
    std::unique_ptr<int> saves(countClicks(s.form->mmSave));

    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(*fileClicks, 1); // the File menu was clicked first...
    QVERIFY(!s.form->mmSave->Enabled()); // ...and found nothing to save
    QCOMPARE(*saves, 0);
    QVERIFY(!keyDown->contains(Qt::Key_S));
    QVERIFY(!editorKeys.keys.contains(Qt::Key_S));

    s.type(QStringLiteral("z"));
    // Typing "z" passed through both recorders, so they are emptied to leave only what the next
    // Ctrl+S brings.
    keyDown->clear();
    editorKeys.keys.clear();
    // An untitled page asks for a name; the dialog is cancelled.
    s.answerer.answerDialog([](TCommonDialog&) { return false; });
    s.key(Qt::Key_S, Qt::ControlModifier);
    // The counters are not reset between the two parts: one File click for each Ctrl+S makes 2,
    // and only the second one reached Save.
    QCOMPARE(*fileClicks, 2);
    QCOMPARE(*saves, 1);
    QVERIFY(!keyDown->contains(Qt::Key_S));
    QVERIFY(!editorKeys.keys.contains(Qt::Key_S));
    // The cancelled dialog leaves the text alone, and the shortcut itself typed nothing.
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("z"));
}

void MainWindowTest::shortcutsOfDisabledMenusDoNothing_data()
{
    // Each row holds a key pressed with Ctrl, the object name of the top menu and that of the
    // command in it. With no page, Edit and Search are disabled as menus, while for Print the menu
    // is enabled and the item is not, so both ways of blocking a command are covered.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addRow("Ctrl+Z") << int(Qt::Key_Z) << "mmEdit"
                            << "mmUndo";
    QTest::addRow("Ctrl+A") << int(Qt::Key_A) << "mmEdit"
                            << "mmSelectAll";
    QTest::addRow("Ctrl+F") << int(Qt::Key_F) << "mmSearch"
                            << "mmFind";
    QTest::addRow("Ctrl+P") << int(Qt::Key_P) << "mmFile"
                            << "mmPrint";
}

void MainWindowTest::shortcutsOfDisabledMenusDoNothing()
{
    QFETCH(int, key);
    QFETCH(QString, menu);
    QFETCH(QString, item);
    Session s;
    QVERIFY(s.active());
    auto* parent = s.form->findChild<TMenuItem*>(menu);
    auto* command = s.form->findChild<TMenuItem*>(item);
    // findChild gives null for a name that matches nothing, and countClicks reads through the
    // pointer at once, so the test has to stop here first.
    QVERIFY(parent && command);
    std::unique_ptr<QList<int>> keyDown(recordKeyDown(*s.form));
    std::unique_ptr<int> parentClicks(countClicks(parent));
    std::unique_ptr<int> commandClicks(countClicks(command));

    // Pressed with no page open, so the command must not run whichever level blocks it.
    s.key(Qt::Key(key), Qt::ControlModifier);
    // The File menu is always enabled and is clicked; Print itself is not.
    QCOMPARE(*parentClicks, parent->Enabled() ? 1 : 0);
    QCOMPARE(*commandClicks, 0);
    // A blocked shortcut is still used up: it does not fall through to the form as an ordinary
    // key.
    QVERIFY(!keyDown->contains(key));
    QCOMPARE(s.pageCount(), 0);

    // New always acts, with or without pages.
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 2);
    QVERIFY(!keyDown->contains(Qt::Key_N));

    // With a page the same key goes through the whole chain: with
    // something to undo, and a print dialog that is cancelled.
    s.type(QStringLiteral("x"));
    // Only Print opens a dialog, so only its row queues an answer.
    if (item == QLatin1String("mmPrint"))
        s.answerer.answerDialog([](TCommonDialog&) { return false; });
    s.key(Qt::Key(key), Qt::ControlModifier);
    // Still 1 after two presses, because the first one, without a page, added nothing.
    QCOMPARE(*commandClicks, 1);
}

// The form's OnKeyDown comes before the focused editor and can use a key up by setting it to 0.
void MainWindowTest::keyPreviewSeesOtherKeysFirst()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    QList<QString> order;
    auto original = s.form->OnKeyDown;
    s.form->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
        order << QStringLiteral("form %1").arg(key);
        original(sender, key, shift);
        // Done after the key has been written to the order list and handed to the original
        // handler, so both saw the real key.
        if (key == Qt::Key_Q)
            key = 0; // used up here
    };
    // Writes into the same list as the form's handler. Separate lists, as KeyCounter would keep,
    // could not show which of the two came first.
    class Spy : public QObject {
    public:
        QList<QString>* order;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                *order << QStringLiteral("editor %1").arg(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
    } spy;
    spy.order = &order;
    s.editor(0)->installEventFilter(&spy);

    // K goes to the form and then to the editor; Q stops at the form. That gives three entries
    // rather than four, and only "k" in the text.
    s.type(QStringLiteral("kq"));
    QCOMPARE(order,
        (QList<QString> {QStringLiteral("form %1").arg(Qt::Key_K), QStringLiteral("editor %1").arg(Qt::Key_K),
            QStringLiteral("form %1").arg(Qt::Key_Q)}));
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("k"));
    // The spy and the list it writes to are locals destroyed before the session, so the editor is
    // freed from them first.
    s.editor(0)->removeEventFilter(&spy);
}

void MainWindowTest::keysFromTheWindowSystemTakeTheSameRoad()
{
    // As the platform delivers them: to the window, which hands them to the
    // focused widget.
    Session s;
    QVERIFY(s.active());
    // Keys sent to the QWindow enter above the widgets, and Qt finds the focused one itself. This
    // shows that the chain does not depend on the widget being addressed directly.
    QWindow* window = s.form->windowHandle();
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 1);
    std::unique_ptr<QList<int>> keyDown(recordKeyDown(*s.form));
    KeyCounter editorKeys(s.editor(0));
    std::unique_ptr<int> saves(countClicks(s.form->mmSave));

    QTest::keyClick(window, Qt::Key_A);
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("a"));
    // Exactly 1, not just present: a key going through both window and widget could otherwise be
    // previewed twice.
    QCOMPARE(keyDown->count(Qt::Key_A), 1);
    QCOMPARE(editorKeys.keys.count(Qt::Key_A), 1);

    // The typed "a" has changed the untitled page, so this Ctrl+S gets as far as asking for a
    // name.
    s.answerer.answerDialog([](TCommonDialog&) { return false; });
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(*saves, 1);
    QVERIFY(!keyDown->contains(Qt::Key_S));
    QVERIFY(!editorKeys.keys.contains(Qt::Key_S));
}

void MainWindowTest::tabTypesATab()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("a"));
    // Tab usually moves the focus to the next widget. Here it has to reach the text, and the focus
    // must stay for the "b" that follows.
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("b"));
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("a\tb"));
    QCOMPARE(QApplication::focusWidget(), s.editor(0));
}

void MainWindowTest::rightClickOnTheEditorShowsThePagePopup()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    QMenu* popup = s.form->pmActivePage->menu();
    QVERIFY(!popup->isVisible());

    // Through the window, as the platform delivers a right click.
    QWidget* viewport = s.editor(0)->viewport();
    // The click is given to the form's window, so the centre of the viewport is translated into
    // the form's coordinates.
    const QPoint at = viewport->mapTo(s.form.get(), viewport->rect().center());
    QTest::mouseClick(s.form->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    // Retried with the event loop running, since the popup may appear only after the click has
    // been delivered.
    QTRY_VERIFY(popup->isVisible());
    // actions() counts separators and hidden entries too, so this is not the number of commands a
    // user can pick.
    QCOMPARE(popup->actions().size(), 14);
    popup->close();
}

void MainWindowTest::popupNewMakesAPage()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    // The popup's New shares the number sequence of the main menu's: the page it makes is number
    // 2.
    s.form->pmaNew->action()->trigger();
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(s.page(1)->Caption(), untitled(2));
}

void MainWindowTest::accessKeysOpenMenus()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier); // from inside an editor
    QCOMPARE(QApplication::focusWidget(), s.editor(0));
    std::unique_ptr<int> fileClicks(countClicks(s.form->mmFile));
    s.key(Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(s.form->mmFile->menu()->isVisible());
    // Opening the menu by its access key clicks File just as a shortcut does, which is why Save
    // has already been refreshed, and disabled for the unchanged page, when the menu shows.
    QCOMPARE(*fileClicks, 1);
    QVERIFY(!s.form->mmSave->Enabled());
    s.form->mmFile->menu()->close();

    QCOMPARE(s.form->mmFile->accessCaption(), QStringLiteral("&File"));
    QCOMPARE(s.form->mmStatusBar->accessCaption(), QStringLiteral("Status &Bar"));
    // The menu shows the key beside the caption from the action's shortcut.
    QCOMPARE(s.form->mmSave->action()->text(), QStringLiteral("&Save"));
    QCOMPARE(s.form->mmSave->action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

void MainWindowTest::accessKeysAreUniqueInEachMenu()
{
    Session s;
    // The menu bar and the page popup are checked as menus of their own; the loop below adds what
    // hangs under each top entry, the hidden one included.
    QList<QList<QAction*>> menus {s.form->menuBar()->actions(), s.form->pmActivePage->menu()->actions()};
    for (QAction* top : s.form->menuBar()->actions())
        menus << top->menu()->actions();
    for (const QList<QAction*>& actions : menus) {
        // A new set for each menu: a letter may be used again in another menu, only not twice in
        // the same one.
        QSet<QString> keys;
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            // For "&File" this gives "Alt+F", and for a text without an ampersand an empty string,
            // so a missing access key and a repeated one fail separately.
            const QString key = QKeySequence::mnemonic(a->text()).toString();
            QVERIFY2(!key.isEmpty(), qPrintable(a->objectName()));
            QVERIFY2(!keys.contains(key), qPrintable(a->objectName()));
            keys.insert(key);
        }
    }
}

void MainWindowTest::multiLineTogglesTheTabRows()
{
    Session s;
    QVERIFY(s.active());
    // Twelve tabs in a window 320 wide cannot fit in one row, which the row counts below rely on.
    for (int i = 0; i < 12; ++i)
        s.key(Qt::Key_N, Qt::ControlModifier);
    s.form->resize(320, 300);
    TPageControl* pages = s.form->PageControl1;
    QTabBar* strip = pages->tabBar();
    // The new size reaches the page control through the layout, so the test waits for it before
    // measuring.
    QTRY_COMPARE(pages->width(), s.form->centralWidget()->width());
    QVERIFY(!pages->MultiLine());
    QCOMPARE(pages->RowCount(), 1);
    // Measured in single-row mode as the yardstick for the height with several rows.
    const int oneRow = strip->height();

    s.form->mmMultiLine->action()->trigger();
    QVERIFY(s.form->mmMultiLine->Checked());
    QVERIFY(s.form->mmMultiLine->action()->isChecked());
    QVERIFY(pages->MultiLine());
    QVERIFY(pages->RowCount() > 2);
    // One pixel of slack on the whole strip: 3 rows of 20 pixels, for instance, must give at least
    // 59.
    QTRY_VERIFY(strip->height() >= pages->RowCount() * oneRow - 1);
    // Every tab lies inside the strip, and a click on one in a lower row
    // brings its page to the front.
    for (int i = 0; i < pages->PageCount(); ++i)
        QVERIFY(strip->rect().contains(pages->TabRect(i)));
    // The last tab of all; the check that its top is above 0 makes sure that it really lies below
    // the first row before it is clicked.
    const QRect third = pages->TabRect(pages->PageCount() - 1);
    QVERIFY(third.top() > 0);
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, third.center());
    QCOMPARE(pages->ActivePage(), s.page(pages->PageCount() - 1));
    // The rectangle is asked for again after the first click instead of being kept from before.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, pages->TabRect(0).center());
    QCOMPARE(pages->ActivePage(), s.page(0));

    s.form->mmMultiLine->action()->trigger();
    QVERIFY(!s.form->mmMultiLine->Checked());
    QVERIFY(!pages->MultiLine());
    QCOMPARE(pages->RowCount(), 1);
    // Switching back must return the strip to its first height, not merely report one row.
    QTRY_COMPARE(strip->height(), oneRow);
}

void MainWindowTest::exitClosesTheWindow()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    std::unique_ptr<QList<int>> keyDown(recordKeyDown(*s.form));
    s.key(Qt::Key_F4, Qt::AltModifier);
    // The window may close only after the key has been handled, hence the retry.
    QTRY_VERIFY(!s.form->isVisible());
    QVERIFY(!keyDown->contains(Qt::Key_F4));
}

void MainWindowTest::handlerErrorsShowTheBoxAndTheProgramGoesOn()
{
    Session s;
    QVERIFY(s.active());
    // The two handlers throw different types, the program's own Exception and a plain
    // std::runtime_error, and they are reached by different roads, a menu action and a shortcut.
    // All of these have to end in the same box.
    s.form->mmAbout->OnClick = [](QObject*) { throw Exception(QStringLiteral("Disk full")); };
    s.form->mmNew->OnClick = [](QObject*) { throw std::runtime_error("Out of paper?"); };
    // One answer for each box, queued beforehand because the box is asked for while the command is
    // still running.
    s.answerer.answer(mrOk);
    s.answerer.answer(mrOk);
    s.form->mmAbout->action()->trigger();
    s.key(Qt::Key_N, Qt::ControlModifier);

    QCOMPARE(s.answerer.questions().size(), 2);
    const auto& first = s.answerer.questions()[0];
    QCOMPARE(first.kind, QStringLiteral("Error"));
    QCOMPARE(first.title, QStringLiteral("Kalamo"));
    QCOMPARE(first.text, QStringLiteral("Disk full."));
    QCOMPARE(first.buttons, TMsgDlgButtons({mbOK}));
    // The full stop is added whatever the message ends with, so "Out of paper?" becomes "Out of
    // paper?.".
    QCOMPARE(s.answerer.questions()[1].text, QStringLiteral("Out of paper?."));
    QVERIFY(s.answerer.unanswered().isEmpty());
    QVERIFY(s.form->isVisible());
}

void MainWindowTest::windowIsCentredWithItsIcon()
{
    Session s;
    // The window is designed as 551 x 429 for a font 13 pixels high and grows with the font: one
    // 26 pixels high gives 1102 x 858.
    const double ratio = QFontMetrics(s.form->font()).height() / 13.0;
    QCOMPARE(s.form->frameGeometry().width(), qRound(551 * ratio));
    QCOMPARE(s.form->frameGeometry().height(), qRound(429 * ratio));
    const QRect area = s.form->screen()->availableGeometry();
    // One pixel is allowed because the centre of an even width or height is rounded.
    QVERIFY(qAbs(s.form->frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(s.form->frameGeometry().center().y() - area.center().y()) <= 1);

    // 32 x 32 in 16 colours, with a mask around the picture.
    const QImage icon = kalamoIconImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    int clear = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb c = icon.pixel(x, y);
            // Only fully opaque pixels count as colours; the rest belong to the mask.
            if (qAlpha(c) == 255)
                colours.insert(c);
            else
                ++clear;
        }
    }
    QVERIFY(colours.size() > 4 && colours.size() <= 16);
    // There must be a mask, but it has to stay under half of the picture, that is below 512 of
    // 1024 pixels.
    QVERIFY(clear > 0 && clear < 32 * 32 / 2);
    QVERIFY(s.form->windowIcon().availableSizes().contains(QSize(32, 32)));
    // QIcon has no equality operator; equal cache keys mean that both share the same icon. Two
    // null icons would also match, so the next line rules that out.
    QCOMPARE(QApplication::windowIcon().cacheKey(), Application.Icon().cacheKey());
    QVERIFY(!Application.Icon().isNull());
}

void MainWindowTest::screenReadersSeeMenusTabsAndEditors()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(s.form->menuBar());
    QVERIFY(bar);
    QStringList menus;
    for (int i = 0; i < bar->childCount(); ++i) {
        // Hidden entries are still children of the menu bar's interface, so they are skipped by
        // state; otherwise the hidden menu would be listed too.
        if (!bar->child(i)->state().invisible)
            menus << bar->child(i)->text(QAccessible::Name);
    }
    QCOMPARE(menus, (QStringList {"File", "Edit", "Search", "View"}));

    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(s.form->PageControl1->tabBar());
    QVERIFY(tabs && tabs->childCount() >= 1);
    QCOMPARE(tabs->child(0)->text(QAccessible::Name), untitled(1));

    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(s.editor(0));
    QVERIFY(editor);
    QCOMPARE(editor->text(QAccessible::Name), untitled(1));
    s.type(QStringLiteral("x"));
    // The same interface is asked again after typing, so its name has to follow the caption and
    // not be fixed when the editor is made.
    QCOMPARE(editor->text(QAccessible::Name), untitled(1) + QLatin1Char('*'));
}

void MainWindowTest::screenReadersReadMenuItemsWithoutTheKey()
{
    // The name is the caption alone; the key comes as the item's
    // accelerator, which the desktop's accessibility bridge hands on as the
    // key binding of its press action, as for any Qt menu item.
    Session s;
    QVERIFY(s.active());
    QAccessibleInterface* file = QAccessible::queryAccessibleInterface(s.form->mmFile->menu());
    QVERIFY(file);
    QStringList names;
    QMap<QString, QString> keys;
    for (int i = 0; i < file->childCount(); ++i) {
        QAccessibleInterface* item = file->child(i);
        if (item->role() == QAccessible::Separator)
            continue;
        names << item->text(QAccessible::Name);
        keys.insert(item->text(QAccessible::Name), item->text(QAccessible::Accelerator));
    }
    QCOMPARE(names,
        QStringList({"New", "Open", "Close", "Close All", "Save", "Save As", "Save All", "Print",
            "Printer Setup", "Exit"}));
    // Close All, Save All and Printer Setup have no entry here, so their keys are not compared. An
    // item missing from the menu yields an empty string and fails.
    const QMap<QString, QString> expected {{"New", "Ctrl+N"}, {"Open", "Ctrl+O"}, {"Close", "Ctrl+F4"},
        {"Save", "Ctrl+S"}, {"Save As", "F12"}, {"Print", "Ctrl+P"}, {"Exit", "Alt+F4"}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(keys.value(it.key()), it.value());
}

void MainWindowTest::menuKeysNeverActAsQtShortcuts()
{
    // Where Qt would match an action's shortcut (the menu bar has the focus
    // while it is worked with the keyboard), the key still takes the menu
    // system's road: File first, which finds nothing to save.
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    std::unique_ptr<int> fileClicks(countClicks(s.form->mmFile));
    std::unique_ptr<int> saves(countClicks(s.form->mmSave));
    // Save still reads as enabled because File has not been clicked since the page was made. A
    // direct match of the action's shortcut would therefore run it, and the counter at the end
    // would show 1.
    QVERIFY(s.form->mmSave->Enabled());
    QMenuBar* bar = s.form->menuBar();
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setFocus(Qt::MenuBarFocusReason);
    // Checked before the key is sent: with the focus still in the editor the test would pass
    // without trying the case it is for.
    QCOMPARE(QApplication::focusWidget(), bar);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(*fileClicks, 1);
    QCOMPARE(*saves, 0);
}

void MainWindowTest::pagesArePaperUnderADarkDesktop_data()
{
    // Two flags give four rows. The first sets whether the palette turns dark before or after the
    // window exists, the second which kind of page is shown.
    QTest::addColumn<bool>("darkFromTheStart");
    QTest::addColumn<bool>("textFile");
    QTest::addRow("untitled, dark from the start") << true << false;
    QTest::addRow("untitled, turned dark while running") << false << false;
    // Laid out by the view for text without paragraphs of its own.
    QTest::addRow("text file, dark from the start") << true << true;
    QTest::addRow("text file, turned dark while running") << false << true;
}

void MainWindowTest::pagesArePaperUnderADarkDesktop()
{
    QFETCH(bool, darkFromTheStart);
    QFETCH(bool, textFile);
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, so it is restored even when a check returns
    // early. The guard is declared before the session and thus runs after the session is gone.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette dark;
    // Set for all three groups, since a widget that is disabled or in an inactive window takes its
    // colours from another group.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(group, QPalette::Base, QColor(0x23, 0x23, 0x23));
        dark.setColor(group, QPalette::Text, QColor(0xee, 0xee, 0xee));
        dark.setColor(group, QPalette::Button, QColor(0x40, 0x40, 0x40));
        dark.setColor(group, QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    }
    if (darkFromTheStart)
        QApplication::setPalette(dark);
    Session s;
    QVERIFY(s.active());
    QTemporaryDir dir;
    if (textFile) {
        const QString path = dir.filePath(QStringLiteral("words.txt"));
        QVERIFY(documents::writeFile(path, "WWWW MMMM"));
        documents::openThroughMenu(s, path);
        QVERIFY(s.editor(0)->isCodeView());
    } else {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.type(QStringLiteral("WWWW MMMM"));
    }
    TKalamoForm& f = *s.form;
    if (!darkFromTheStart) {
        QApplication::setPalette(dark);
        // The change reaches the widgets through events. Waiting for the status bar to turn dark
        // keeps the checks below from passing on the old colours.
        QTRY_COMPARE(f.StatusBar->palette().color(QPalette::Window), dark.color(QPalette::Window));
    }
    TRichEdit* editor = s.editor(0);

    // The page as it is drawn: white, and the text on it black.
    const QImage page = editor->viewport()->grab().toImage();
    // A point near the bottom right corner, away from the short text at the top.
    QCOMPARE(page.pixelColor(page.width() - 3, page.height() - 3), QColor(Qt::white));
    const QRect firstLine = editor->cursorRect(QTextCursor(editor->document()));
    int black = 0;
    for (int y = firstLine.top(); y <= firstLine.bottom(); ++y) {
        for (int x = 0; x < page.width() / 2; ++x) {
            const QColor c = page.pixelColor(x, y);
            // Below 0x40 in each channel counts as black, which leaves room for smoothed edges.
            // The dark base colour 0x23 would pass as well, so this count means something only
            // together with the white corner checked above.
            if (c.red() < 0x40 && c.green() < 0x40 && c.blue() < 0x40)
                ++black;
        }
    }
    QVERIFY2(black > 20, qPrintable(QString::number(black)));
    // Text without a colour of its own is black, as it prints.
    TFont defaults;
    editor->DefAttributes().AssignTo(defaults);
    QCOMPARE(defaults.Color, QColor(Qt::black));

    // The rest of the window is the desktop's.
    QCOMPARE(f.StatusBar->palette().color(QPalette::Window), dark.color(QPalette::Window));
    QCOMPARE(f.PageControl1->tabBar()->palette().color(QPalette::Window), dark.color(QPalette::Window));
    // The scroll bar is a child of the editor and could inherit the page's white, so it is checked
    // apart from the rest of the window.
    QCOMPARE(editor->horizontalScrollBar()->palette().color(QPalette::Button), dark.color(QPalette::Button));
}

// The macro supplies main() with the application object the widgets need. The moc file is included
// after it because the test class is declared in a source file, not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
