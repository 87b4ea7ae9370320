// The status bar of the main window, offscreen: its panels, the caret's
// line, column and position, and the path, as the active page changes, the
// key toggles, the hint panel, hiding and showing, repainting and what
// screen readers get.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "platform/application/KeyToggles.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TStatusBar.h"

#include <QAccessible>
#include <QCursor>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>

using formdriver::Session;
using formdriver::untitled;

namespace {

// Drives a real main window through a Session and compares the text of its status bar panels with
// what each key press, caret move, pointer move or idle should leave there. The enumerators are
// the panel indices taken by PanelText() and Panel(). Each test builds its own Session, while the
// key toggles and the default locale belong to the process, so init() resets them first. Checks
// directly after a key demand that the text is already there; the QTRY_ macros are for layout and
// painting, which need the event loop.
enum { LinePanel, ColumnPanel, PositionPanel, InsertPanel, CapsPanel, NumPanel, HintPanel };

// Line and column count from 1, the position from 0, so the start of a text reads 1, 1, 0.
// Expected lists must keep this order.
QStringList positionPanels(const TStatusBar* bar)
{
    return {bar->PanelText(LinePanel), bar->PanelText(ColumnPanel), bar->PanelText(PositionPanel)};
}

// Counts the paint events of each panel.
class PaintCounter : public QObject {
public:
    // Create it once the bar has settled, as paints already delivered are not counted. Qt drops
    // the filter when the counter is destroyed.
    explicit PaintCounter(TStatusBar* bar)
        : counts(bar->PanelCount(), 0)
    {
        for (int i = 0; i < bar->PanelCount(); ++i) {
            bar->Panel(i)->installEventFilter(this);
            m_panels.append(bar->Panel(i));
        }
    }
    // Indexed by panel number, like the enum above.
    QList<int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the panels alone, so the lookup finds an index and never yields -1.
        if (event->type() == QEvent::Paint)
            ++counts[m_panels.indexOf(static_cast<QWidget*>(watched))];
        // False lets the event go on to the panel; true would swallow the paint and leave the
        // panel undrawn.
        return false;
    }

private:
    // In panel order, which makes an index here an index into counts. The panels are not owned.
    QList<QObject*> m_panels;
};

} // namespace

class StatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void barHasSevenLoweredPanels();
    void panelsShowTheSelectionStart_data();
    void panelsShowTheSelectionStart();
    void panelsFollowTheCaretAsTheUserMovesIt();
    void numbersAreGroupedTheUsersWay_data();
    void numbersAreGroupedTheUsersWay();
    void panelsFollowTheActivePage();
    void panelsFollowOpeningAndClosing();
    void capsLockAndNumLockShowAtOnce();
    void insertTogglesTheEditorsOverwriteMode();
    void hintPanelFollowsThePointerAndTheMenu();
    void hidingAndShowingKeepsThePanelsCurrent();
    void panelsRepaintOnlyWhenTheirTextChanges();
    void screenReadersReadEveryPanel();
};

void StatusBarTest::init()
{
    // The toggles are the application's, not a window's; each test starts
    // as the program does.
    KeyToggles& toggles = KeyToggles::instance();
    toggles.setKeptState(VK_INSERT, true);
    toggles.setKeptState(VK_CAPITAL, false);
    toggles.setKeptState(VK_NUMLOCK, false);
    // A row of numbersAreGroupedTheUsersWay() leaves its own locale as the default; without this,
    // later tests could read 1.201 for 1,201.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void StatusBarTest::barHasSevenLoweredPanels()
{
    Session s;
    QVERIFY(s.active());
    TKalamoForm& f = *s.form;
    TStatusBar* bar = f.StatusBar;
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->height(), f.scaled(19));
    QVERIFY(bar->isSizeGripEnabled());
    QCOMPARE(bar->geometry().bottom(), f.rect().bottom());
    QCOMPARE(bar->PanelCount(), 7);

    // Design widths, before scaling to the form; scaled() turns them into the pixels compared
    // below.
    const int widths[] = {50, 50, 60, 35, 35, 35, 50};
    // Starting at -1 allows the first panel to begin at 0. After that, left holds the last pixel
    // column of the previous panel: one covering 0 to 49 forces the next to begin at 50 or later,
    // so panels cannot overlap.
    int left = -1;
    for (int i = 0; i < 7; ++i) {
        QWidget* panel = bar->Panel(i);
        auto* frame = qobject_cast<QFrame*>(panel);
        QVERIFY(frame);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
        QCOMPARE(bar->PanelWidth(i), f.scaled(widths[i]));
        const QRect at(panel->mapTo(bar, QPoint(0, 0)), panel->size());
        QVERIFY2(at.left() > left, qPrintable(QString::number(i)));
        left = at.right();
        QVERIFY(at.top() >= 0 && at.bottom() < bar->height());
        // PanelWidth() is the nominal width. The last panel is stretched beyond it, so its real
        // width is checked separately below.
        if (i < 6)
            QCOMPARE(panel->width(), f.scaled(widths[i]));
    }
    // The first starts at the left edge; the last takes the rest of the
    // bar, up to the size grip, and grows with the window.
    QVERIFY(bar->Panel(0)->mapTo(bar, QPoint(0, 0)).x() <= 3);
    QWidget* last = bar->Panel(6);
    const int lastWidth = last->width();
    QVERIFY(lastWidth > f.scaled(50));
    QVERIFY(last->mapTo(bar, QPoint(last->width(), 0)).x() > bar->width() - 30);
    f.resize(f.width() + 100, f.height());
    // The layout may follow the resize only when events run, hence the retry. The whole 100 pixels
    // must go to the last panel.
    QTRY_COMPARE(last->width(), lastWidth + 100);

    // Nothing in the position panels until a selection moves; the key
    // panels fill at the first idle.
    QCOMPARE(positionPanels(bar), QStringList({"", "", ""}));
    // Runs the idle work at once instead of waiting for the event loop to get there.
    Application.Idle();
    QCOMPARE(bar->PanelText(InsertPanel), QStringLiteral("INS"));
}

void StatusBarTest::panelsShowTheSelectionStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("panels");
    const QString two = QStringLiteral("first\nsecond");
    QTest::addRow("start of the text") << two << 0 << 0 << QStringList {"1", "1", "0"};
    QTest::addRow("end of the first line") << two << 5 << 5 << QStringList {"1", "6", "5"};
    // The paragraph break counts as one character.
    QTest::addRow("start of the second line") << two << 6 << 6 << QStringList {"2", "1", "6"};
    // Five letters, the break and six letters make 12. The second line starts at 6, so the column
    // is 12 - 6 + 1 = 7.
    QTest::addRow("end of the text") << two << 12 << 12 << QStringList {"2", "7", "12"};
    // The panels report the lower end of the selection, 2, wherever the caret is; the next row
    // swaps anchor and caret and expects the same.
    QTest::addRow("selected left to right") << two << 2 << 9 << QStringList {"1", "3", "2"};
    QTest::addRow("selected right to left") << two << 9 << 2 << QStringList {"1", "3", "2"};
    // A line break inside a paragraph starts a line as well, in that
    // paragraph and in every one after it.
    const QString broken = QStringLiteral("ab\u2028cd\nef");
    QTest::addRow("after a line break") << broken << 3 << 3 << QStringList {"2", "1", "3"};
    // The line break is character 2, so the second line starts at 3 and position 5 is column 5 - 3
    // + 1 = 3.
    QTest::addRow("behind a line break") << broken << 5 << 5 << QStringList {"2", "3", "5"};
    // The second paragraph starts at 6 but is the third line, because the break in the first
    // paragraph adds one.
    QTest::addRow("paragraph after a line break") << broken << 7 << 7 << QStringList {"3", "2", "7"};
    // Three breaks make four empty paragraphs, and the caret stands in the last.
    QTest::addRow("empty lines") << QStringLiteral("\n\n\n") << 3 << 3 << QStringList {"4", "1", "3"};
}

void StatusBarTest::panelsShowTheSelectionStart()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QStringList, panels);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    editor->setPlainText(text);
    // As a drag of the mouse leaves it.
    QTextCursor cursor = editor->textCursor();
    // The first call moves both ends of the cursor; the second, with KeepAnchor, moves only the
    // caret. Swapped, they would lose the selection.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QCOMPARE(positionPanels(s.form->StatusBar), panels);
}

void StatusBarTest::panelsFollowTheCaretAsTheUserMovesIt()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TStatusBar* bar = s.form->StatusBar;
    s.type(QStringLiteral("unit A;"));
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("uses"));
    // Seven characters, the paragraph break and four more: 7 + 1 + 4 = 12.
    QCOMPARE(positionPanels(bar), QStringList({"2", "5", "12"}));
    s.key(Qt::Key_Return, Qt::ShiftModifier); // a line break, not a paragraph
    s.type(QStringLiteral("B"));
    QCOMPARE(positionPanels(bar), QStringList({"3", "2", "14"}));
    // The caret goes from 14 back to 11 while the anchor stays at 14. The selection now starts on
    // the second line, which begins at 8, so the column is 4.
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(positionPanels(bar), QStringList({"2", "4", "11"}));
    s.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(positionPanels(bar), QStringList({"1", "1", "0"}));
    s.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(positionPanels(bar), QStringList({"3", "2", "14"}));
    // Taking the line break out again: one line less.
    s.key(Qt::Key_Left);
    // The caret is at 13, just behind the line break, so Backspace removes the break and not a
    // letter. B joins the second line and the caret lands at 12.
    s.key(Qt::Key_Backspace);
    QCOMPARE(positionPanels(bar), QStringList({"2", "5", "12"}));
    s.key(Qt::Key_End);
    QCOMPARE(positionPanels(bar), QStringList({"2", "6", "13"}));
}

void StatusBarTest::numbersAreGroupedTheUsersWay_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("panels");
    QTest::addRow("comma") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << QStringList {"1,201", "1,001", "1,201,000"};
    QTest::addRow("full stop") << QLocale(QLocale::German, QLocale::Germany)
                               << QStringList {"1.201", "1.001", "1.201.000"};
    // The C locale groups nothing of its own accord; here it groups too.
    QTest::addRow("C") << QLocale::c() << QStringList {"1,201", "1,001", "1,201,000"};
}

void StatusBarTest::numbersAreGroupedTheUsersWay()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, panels);
    // Replaces the default set by init(), before the window exists.
    QLocale::setDefault(locale);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    // 1,200 lines of 999 characters and the break, then 1,000 more.
    const QString line = QString(999, QLatin1Char('x')) + QLatin1Char('\n');
    s.editor(0)->setPlainText(line.repeated(1200) + QString(1000, QLatin1Char('y')));
    s.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(positionPanels(s.form->StatusBar), panels);
}

void StatusBarTest::panelsFollowTheActivePage()
{
    Session s;
    QVERIFY(s.active());
    TKalamoForm& f = *s.form;
    TStatusBar* bar = f.StatusBar;
    auto panels = [&] { return positionPanels(bar) << bar->PanelText(HintPanel); };
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("abc"));
    QCOMPARE(panels(), QStringList({"1", "4", "3", untitled(1)}));
    // A new page shows its own caret and name at once.
    s.key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(panels(), QStringList({"1", "1", "0", untitled(2)}));
    s.editor(1)->setPlainText(QStringLiteral("one\ntwo"));
    s.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(panels(), QStringList({"2", "4", "7", untitled(2)}));

    s.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.PageControl1->ActivePage(), s.page(0));
    QCOMPARE(panels(), QStringList({"1", "4", "3", untitled(1)}));
    s.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.PageControl1->ActivePage(), s.page(1));
    QCOMPARE(panels(), QStringList({"2", "4", "7", untitled(2)}));

    // A caret that moves on a page out of view leaves the panels alone.
    s.editor(0)->setSelStart(1);
    QCOMPARE(panels(), QStringList({"2", "4", "7", untitled(2)}));

    // A click on a tab: the pointer rests on the tab strip, which has no
    // hint, and the path panel names the page clicked all the same.
    QTabBar* tabs = f.PageControl1->tabBar();
    const QPoint tab = f.PageControl1->TabRect(0).center();
    QCursor::setPos(tabs->mapToGlobal(tab));
    Application.Idle();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tab);
    QCOMPARE(f.PageControl1->ActivePage(), s.page(0));
    QCOMPARE(panels(), QStringList({"1", "2", "1", untitled(1)}));
    Application.Idle();
    QCOMPARE(panels(), QStringList({"1", "2", "1", untitled(1)}));
}

void StatusBarTest::panelsFollowOpeningAndClosing()
{
    Session s;
    QVERIFY(s.active());
    TKalamoForm& f = *s.form;
    TStatusBar* bar = f.StatusBar;
    auto panels = [&] { return positionPanels(bar) << bar->PanelText(HintPanel); };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(documents::writeFile(path, "first\nsecond\n"));

    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("abc"));
    documents::openThroughMenu(s, path);
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(panels(), QStringList({"1", "1", "0", path}));
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Right);
    QCOMPARE(panels(), QStringList({"2", "2", "7", path}));

    // Close Page on the untitled one: the file's page comes back.
    f.PageControl1->setActivePage(s.page(0));
    f.setActiveControl(s.editor(0));
    QCOMPARE(panels(), QStringList({"1", "4", "3", untitled(1)}));
    s.answerer.answer(mrNo);
    s.key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(panels(), QStringList({"2", "2", "7", path}));

    // With the last page gone there is nothing to show.
    s.key(Qt::Key_N, Qt::ControlModifier);
    f.mmCloseAll->action()->trigger();
    QCOMPARE(s.pageCount(), 0);
    QCOMPARE(panels(), QStringList({"", "", "", ""}));
    QVERIFY(s.answerer.unanswered().isEmpty());
}

void StatusBarTest::capsLockAndNumLockShowAtOnce()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TStatusBar* bar = s.form->StatusBar;
    // A toggle that is off shows as empty text.
    QCOMPARE(bar->PanelText(CapsPanel), QString());
    QCOMPARE(bar->PanelText(NumPanel), QString());

    // No idle between the press and the look: the key itself brings them.
    s.key(Qt::Key_CapsLock);
    QCOMPARE(bar->PanelText(CapsPanel), QStringLiteral("CAP"));
    s.key(Qt::Key_NumLock);
    QCOMPARE(bar->PanelText(NumPanel), QStringLiteral("NUM"));
    s.key(Qt::Key_CapsLock);
    QCOMPARE(bar->PanelText(CapsPanel), QString());
    // Switching one toggle off must leave the other's panel alone.
    QCOMPARE(bar->PanelText(NumPanel), QStringLiteral("NUM"));
    s.key(Qt::Key_NumLock);
    QCOMPARE(bar->PanelText(NumPanel), QString());

    // A toggle changed where the window did not see it shows at the next
    // idle.
    KeyToggles::instance().setKeptState(VK_CAPITAL, true);
    // The state was set without a key press, so the panel still has its old text here.
    QCOMPARE(bar->PanelText(CapsPanel), QString());
    Application.Idle();
    QCOMPARE(bar->PanelText(CapsPanel), QStringLiteral("CAP"));
}

void StatusBarTest::insertTogglesTheEditorsOverwriteMode()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TStatusBar* bar = s.form->StatusBar;
    TRichEdit* editor = s.editor(0);
    QCOMPARE(bar->PanelText(InsertPanel), QStringLiteral("INS"));
    s.type(QStringLiteral("abcd"));
    // Overwriting needs characters after the caret: from the start, XY replaces ab and leaves cd.
    s.key(Qt::Key_Home);

    s.key(Qt::Key_Insert);
    QCOMPARE(bar->PanelText(InsertPanel), QStringLiteral("OVR"));
    s.type(QStringLiteral("XY"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("XYcd"));
    // Every editor follows the one toggle, a new one too.
    s.key(Qt::Key_N, Qt::ControlModifier);
    // This editor was created after the toggle changed, so it must have picked up the current
    // state by itself.
    QVERIFY(s.editor(1)->overwriteMode());
    s.form->PageControl1->setActivePage(s.page(0));
    s.form->setActiveControl(editor);

    // With Shift it is paste, with Ctrl copy: no toggle.
    s.key(Qt::Key_Insert, Qt::ShiftModifier);
    s.key(Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(bar->PanelText(InsertPanel), QStringLiteral("OVR"));

    s.key(Qt::Key_Insert);
    QCOMPARE(bar->PanelText(InsertPanel), QStringLiteral("INS"));
    QVERIFY(!s.editor(1)->overwriteMode());
    s.type(QStringLiteral("z"));
    QVERIFY(editor->toPlainText().contains(QStringLiteral("z")));
    // XYcd has four characters and z makes five: it was inserted. Had it overwritten one, the size
    // would still be 4.
    QCOMPARE(editor->toPlainText().size(), 5);
}

void StatusBarTest::hintPanelFollowsThePointerAndTheMenu()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TKalamoForm& f = *s.form;
    // The pointer's hint is brought up to date at idle, so moving the cursor alone is not enough.
    auto pointAt = [](QWidget* w) {
        QCursor::setPos(w->mapToGlobal(w->rect().center()));
        Application.Idle();
    };
    auto hint = [&] { return f.StatusBar->PanelText(HintPanel); };

    // The viewport, not the editor frame, is the widget that lies under the pointer inside a
    // scroll area.
    pointAt(s.editor(0)->viewport());
    QCOMPARE(hint(), untitled(1));
    pointAt(f.StatusBar->Panel(PositionPanel));
    QCOMPARE(
        hint(), QStringLiteral("Line, Column, Position, Insert/Overwrite, CapsLock, NumLock, File path"));
    pointAt(f.PageControl1->tabBar());
    QCOMPARE(hint(), QString());
    pointAt(s.editor(0)->viewport());
    QCOMPARE(hint(), untitled(1));

    // Cut is enabled, and can be highlighted, with a selection.
    s.type(QStringLiteral("ab"));
    s.key(Qt::Key_Left, Qt::ShiftModifier);
    QMenu* edit = f.mmEdit->menu();
    // popup() returns at once, where exec() would block the test until the menu closed.
    edit->popup(f.mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(edit->isVisible());
    // Highlights the item without triggering it. No idle is run before the check, so the highlight
    // itself has to bring the hint.
    edit->setActiveAction(f.mmCut->action());
    QCOMPARE(hint(), QStringLiteral("Cut (Remove) selected text"));
    edit->setActiveAction(f.mmCopy->action());
    // An item without a hint must clear the panel, or the text for Cut would seem to describe
    // Copy.
    QCOMPARE(hint(), QString());
    edit->close();
}

void StatusBarTest::hidingAndShowingKeepsThePanelsCurrent()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TKalamoForm& f = *s.form;
    // Measured with the bar shown: the pages must grow past this when it hides and return to
    // exactly this height afterwards.
    const int fullHeight = f.PageControl1->height();

    f.mmStatusBar->action()->trigger();
    // The menu item and its QAction each report a checked state, and the two must agree.
    QVERIFY(!f.mmStatusBar->Checked());
    QVERIFY(!f.mmStatusBar->action()->isChecked());
    QVERIFY(!f.StatusBar->isVisible());
    QTRY_VERIFY(f.PageControl1->height() > fullHeight);

    // These three keys change position, insert and caps panels while the bar is hidden; the texts
    // are compared once it is back.
    s.type(QStringLiteral("ab"));
    s.key(Qt::Key_Insert);
    s.key(Qt::Key_CapsLock);
    f.mmStatusBar->action()->trigger();
    QVERIFY(f.mmStatusBar->Checked());
    QVERIFY(f.StatusBar->isVisible());
    QTRY_COMPARE(f.PageControl1->height(), fullHeight);
    QCOMPARE(positionPanels(f.StatusBar), QStringList({"1", "3", "2"}));
    QCOMPARE(f.StatusBar->PanelText(InsertPanel), QStringLiteral("OVR"));
    QCOMPARE(f.StatusBar->PanelText(CapsPanel), QStringLiteral("CAP"));
}

void StatusBarTest::panelsRepaintOnlyWhenTheirTextChanges()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TStatusBar* bar = s.form->StatusBar;
    s.type(QStringLiteral("abc"));
    Application.Idle();
    QTRY_COMPARE(bar->PanelText(InsertPanel), QStringLiteral("INS"));
    // Delivers paints still pending from the typing, so that they are not counted below.
    QCoreApplication::processEvents();
    PaintCounter paints(bar);

    // Every idle writes the key panels; with nothing changed, no panel is
    // painted. A caret move within the line paints the column and the
    // position, not the line.
    for (int i = 0; i < 5; ++i)
        Application.Idle();
    // The caret goes from 3 to 2 on the only line: the column changes from 4 to 3 and the line
    // stays 1.
    s.key(Qt::Key_Left);
    // Waiting for this paint runs the event loop; without it, the zero counts below would prove
    // nothing.
    QTRY_VERIFY(paints.counts[PositionPanel] > 0);
    QCOMPARE(paints.counts[LinePanel], 0);
    QVERIFY(paints.counts[ColumnPanel] > 0);
    for (int i : {InsertPanel, CapsPanel, NumPanel, HintPanel})
        QCOMPARE(paints.counts[i], 0);
}

void StatusBarTest::screenReadersReadEveryPanel()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("ab"));
    TStatusBar* bar = s.form->StatusBar;

    // Qt owns the interface, so the test must not delete it.
    QAccessibleInterface* column = QAccessible::queryAccessibleInterface(bar->Panel(ColumnPanel));
    QVERIFY(column);
    QCOMPARE(column->role(), QAccessible::StaticText);
    // The name is the text shown, here column 3 behind ab; the description says what the bare
    // number means.
    QCOMPARE(column->text(QAccessible::Name), QStringLiteral("3"));
    QCOMPARE(column->text(QAccessible::Description), QStringLiteral("Column"));
    QVERIFY(column->parent() && column->parent()->role() != QAccessible::NoRole);

    // In panel order, as the loop uses the panel number as index.
    const QStringList shows
        = {"Line", "Column", "Position", "Insert or overwrite", "Caps Lock", "Num Lock", "Hint"};
    for (int i = 0; i < bar->PanelCount(); ++i) {
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(bar->Panel(i));
        QCOMPARE(panel->text(QAccessible::Description), shows[i]);
        QCOMPARE(panel->text(QAccessible::Name), bar->PanelText(i));
    }

    s.key(Qt::Key_Left);
    // Read through the interface fetched before the key press: the name has to follow the panel,
    // not be a copy from the first query.
    QCOMPARE(column->text(QAccessible::Name), QStringLiteral("2"));
}

// Supplies main() with a QApplication. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(StatusBarTest)
#include "tst_statusbar.moc"
