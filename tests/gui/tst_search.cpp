// Find, Find Next, Replace and Replace All, driven through the menus and
// keys of a shown main window and the buttons of its modeless dialogs.

#include "support/Documents.h"

#include "platform/application/TScreen.h"
#include "platform/application/TStatusBar.h"
#include "platform/dialogs/MessageBeep.h"
#include "platform/dialogs/TFindDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using formdriver::Session;

namespace {

// The widgets of a find or replace dialog on screen, found as a user sees
// them: by their captions.
struct DialogUi {
    explicit DialogUi(TFindDialog* dialog)
        : window(dialog->window())
    {
        if (!window)
            return;
        const QList<QLineEdit*> fields = window->findChildren<QLineEdit*>();
        findWhat = fields.value(0);
        replaceWith = fields.value(1);
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == QLatin1String("Match &whole word only"))
                wholeWord = box;
            if (box->text() == QLatin1String("Match &case"))
                matchCase = box;
        }
        for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
            if (radio->text() == QLatin1String("&Up"))
                up = radio;
            if (radio->text() == QLatin1String("&Down"))
                down = radio;
        }
    }

    QPushButton* button(const char* caption) const
    {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(caption))
                return b;
        }
        return nullptr;
    }
    void press(const char* caption) const
    {
        QPushButton* b = button(caption);
        QVERIFY2(b, caption);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A click on the radio button's round indicator, where a click always
    // counts (the button may stand wider than its caption).
    static void choose(QRadioButton* radio)
    {
        QVERIFY(radio);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->height() / 2, radio->height() / 2));
        QVERIFY(radio->isChecked());
    }
    void findNext() const { press("&Find Next"); }
    void replace() const { press("&Replace"); }
    void replaceAll() const { press("Replace &All"); }

    QWidget* window = nullptr;
    QLineEdit* findWhat = nullptr;
    QLineEdit* replaceWith = nullptr;
    QCheckBox* wholeWord = nullptr;
    QCheckBox* matchCase = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
};

// A new page holding text, the caret at the start.
TRichEdit* pageWith(Session& s, const QString& text)
{
    // The new page goes to the right end, hence the last index. The modified flag is cleared so
    // that a later Modified comes from the test's own actions, and the caret is put at the start
    // because searches run forward from it.
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(s.pageCount() - 1);
    editor->setPlainText(text);
    editor->setModified(false);
    editor->setSelStart(0);
    return editor;
}

void select(TRichEdit* editor, int start, int length)
{
    // The start goes first, because the length is counted from it.
    editor->setSelStart(start);
    editor->setSelLength(length);
}

// Opens the replace dialog with Ctrl+R and fills in its two fields.
DialogUi openReplace(Session& s, const QString& find, const QString& replacement)
{
    s.key(Qt::Key_R, Qt::ControlModifier);
    DialogUi ui(s.form->ReplaceDialog1);
    // If the dialog did not open, the fields are null and are left alone. The caller then gets
    // back an object without widgets.
    if (ui.findWhat && ui.replaceWith) {
        ui.findWhat->setText(find);
        ui.replaceWith->setText(replacement);
    }
    return ui;
}

// Runs fn the first time the event loop gets a turn, which during Replace
// All is between two replacements.
template<typename F>
void duringThePass(QObject* context, F fn)
{
    // The queued call waits until the event loop turns. It should be posted directly before the
    // button press, since any earlier turn of the loop would run it before the pass. It is dropped
    // if the context object is destroyed first.
    QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection);
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void findSeedsFromShortSelections_data();
    void findSeedsFromShortSelections();
    void findNextRunsForwardAndBeepsAtTheEnd();
    void findNextWithUpRunsBackwardAndBeepsAtTheStart();
    void upKeepsTheDialogsOptions_data();
    void upKeepsTheDialogsOptions();
    void optionsComeFromTheDialog_data();
    void optionsComeFromTheDialog();
    void seededLineBreakIsFound();
    void findAgainUsesTheFindDialogsOwnFlags();
    void executeOnScreenBringsTheSameDialogForward();
    void findTextIsAtMost255Characters();
    void replaceTakesOnlyTheExactFindTextAsSelected();
    void replaceWithNothingToFindBeepsAndKeepsTheText();
    void replaceAllWithTheFindTextInTheReplacement();
    void replaceAllFromTheMiddleLeavesEarlierOnes();
    void replaceAllUndoesAsOneStep();
    void passDisablesTheWindowAndKeepsToItsEditor();
    void pageClosedDuringThePassEndsIt();
    void windowClosedDuringThePassEndsIt();
    void saveDuringThePassWritesTheTextAsItStands();
    void dialogsOutliveTheLastPage();
};

// A selection seeds the dialog if it has 1 to 29 characters. At 30, or with none, the previous
// text "old" stays. In the last row, positions 45 to 49 hold the closing bracket, the semicolon,
// the line break and "be", so a break may be part of the seed.
void SearchTest::findSeedsFromShortSelections_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    const QString text = QStringLiteral("procedure TForm1.Button1Click(Sender: TObject);\nbegin");
    QTest::addRow("no selection") << 3 << 0 << "old";
    QTest::addRow("one character") << 0 << 1 << "p";
    QTest::addRow("29 characters") << 10 << 29 << text.mid(10, 29);
    QTest::addRow("30 characters") << 10 << 30 << "old";
    QTest::addRow("a line break") << 45 << 5 << ");\nbe";
}

void SearchTest::findSeedsFromShortSelections()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, expected);
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("procedure TForm1.Button1Click(Sender: TObject);\nbegin"));
    // A known earlier text makes it visible whether the selection replaced it or not.
    s.form->FindDialog1->FindText = QStringLiteral("old");
    select(editor, start, length);

    s.key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(s.form->FindDialog1->FindText, expected);
    QVERIFY(s.form->FindDialog1->isShowing());
    QCOMPARE(DialogUi(s.form->FindDialog1).findWhat->text(), expected);
    // Only the dialog being opened is seeded.
    QVERIFY(s.form->ReplaceDialog1->FindText.isEmpty());
}

void SearchTest::findNextRunsForwardAndBeepsAtTheEnd()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("one two one two"));
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi ui(s.form->FindDialog1);
    ui.findWhat->setText(QStringLiteral("two"));

    ui.findNext();
    QCOMPARE(editor->SelStart(), 4);
    QCOMPARE(editor->SelText(), QStringLiteral("two"));
    ui.findNext();
    QCOMPARE(editor->SelStart(), 12);
    QVERIFY(s.answerer.beeps().isEmpty());
    ui.findNext();
    QCOMPARE(s.answerer.beeps(), QList<unsigned>({MB_ICONERROR}));
    QCOMPARE(editor->SelStart(), 12);
    QCOMPARE(editor->SelLength(), 3);
    // Both dialogs hold what was searched for.
    QCOMPARE(s.form->ReplaceDialog1->FindText, QStringLiteral("two"));
    QVERIFY(s.answerer.questions().size() == 1); // the dialog itself, no box
}

void SearchTest::findNextWithUpRunsBackwardAndBeepsAtTheStart()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("two one two\none two one"));
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi ui(s.form->FindDialog1);
    ui.findWhat->setText(QStringLiteral("two"));
    DialogUi::choose(ui.up);
    // From the start of the selection: the "two" selected, and one that
    // only starts before it, are not found again.
    select(editor, 16, 5);

    ui.findNext();
    QCOMPARE(editor->SelStart(), 8);
    QCOMPARE(editor->SelText(), QStringLiteral("two"));
    // F3 goes the way the find dialog shows.
    s.key(Qt::Key_F3);
    QCOMPARE(editor->SelStart(), 0);
    QVERIFY(s.answerer.beeps().isEmpty());
    // At the top it beeps and keeps the occurrence; it does not go on from
    // the end.
    ui.findNext();
    QCOMPARE(s.answerer.beeps(), QList<unsigned>({MB_ICONERROR}));
    QCOMPARE(editor->SelStart(), 0);
    QCOMPARE(editor->SelLength(), 3);
    QCOMPARE(s.form->ReplaceDialog1->FindText, QStringLiteral("two"));

    // Down again: from the end of the selection.
    DialogUi::choose(ui.down);
    ui.findNext();
    QCOMPARE(editor->SelStart(), 8);
}

void SearchTest::upKeepsTheDialogsOptions_data()
{
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");
    QTest::addRow("neither") << false << false << 16;
    QTest::addRow("match case") << true << false << 5;
    QTest::addRow("whole word") << false << true << 11;
    QTest::addRow("both") << true << true << 0;
}

void SearchTest::upKeepsTheDialogsOptions()
{
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("item items Item ITEMS"));
    editor->setSelStart(21);
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi ui(s.form->FindDialog1);
    ui.findWhat->setText(QStringLiteral("item"));
    ui.matchCase->setChecked(matchCase);
    ui.wholeWord->setChecked(wholeWord);
    DialogUi::choose(ui.up);
    ui.findNext();
    QCOMPARE(editor->SelStart(), found);
    QCOMPARE(editor->SelLength(), 4);
}

// Each row stops at a different word of "ITEMS Item items item". With neither option the first
// four letters match at 0, whole word skips to Item at 6, match case to items at 11, and both
// together to item at 17.
void SearchTest::optionsComeFromTheDialog_data()
{
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");
    QTest::addRow("neither") << false << false << 0;
    QTest::addRow("match case") << true << false << 11;
    QTest::addRow("whole word") << false << true << 6;
    QTest::addRow("both") << true << true << 17;
}

void SearchTest::optionsComeFromTheDialog()
{
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("ITEMS Item items item"));
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi ui(s.form->FindDialog1);
    ui.findWhat->setText(QStringLiteral("item"));
    ui.matchCase->setChecked(matchCase);
    ui.wholeWord->setChecked(wholeWord);
    ui.findNext();
    QCOMPARE(editor->SelStart(), found);
    QCOMPARE(editor->SelLength(), 4);
}

void SearchTest::seededLineBreakIsFound()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("end;\nbegin\n  x := 1;\nend;\nbegin"));
    // Selects the first end, the break and begin: 4 + 1 + 5 = 10 characters, few enough to seed
    // the dialog.
    select(editor, 0, 10);
    s.key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(s.form->FindDialog1->FindText, QStringLiteral("end;\nbegin"));
    DialogUi(s.form->FindDialog1).findNext();
    // The search starts behind the selection, so it finds the second occurrence at 21 and not the
    // selected one. The match spans two paragraphs of the document.
    QCOMPARE(editor->SelStart(), 21);
    QCOMPARE(editor->SelText(), QStringLiteral("end;\nbegin"));
}

void SearchTest::findAgainUsesTheFindDialogsOwnFlags()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("two Two two"));
    // The find text is shared between the two dialogs, but the options are not. This sets Match
    // case in the replace dialog only, where it skips the lower-case word at 0 and finds the one
    // at 4.
    DialogUi replace = openReplace(s, QStringLiteral("Two"), QString());
    replace.matchCase->setChecked(true);
    replace.findNext();
    QCOMPARE(editor->SelStart(), 4);
    QCOMPARE(s.form->FindDialog1->FindText, QStringLiteral("Two"));

    // F3 searches the same text with Match case off, as the find dialog has it.
    editor->setSelStart(0);
    // With Match case on, the first F3 would pass over position 0 and stop at 4. Stopping at 0
    // shows that the find dialog's options are in use.
    s.key(Qt::Key_F3);
    QCOMPARE(editor->SelStart(), 0);
    QCOMPARE(editor->SelText(), QStringLiteral("two"));
    s.key(Qt::Key_F3);
    QCOMPARE(editor->SelStart(), 4);
}

void SearchTest::executeOnScreenBringsTheSameDialogForward()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("alpha beta"));
    select(editor, 0, 5);
    s.key(Qt::Key_F, Qt::ControlModifier);
    QWidget* first = s.form->FindDialog1->window();
    QVERIFY(first && first->isVisible());

    // A new seed shows in the field of the dialog already on screen.
    select(editor, 6, 4);
    // The dialog is still open. Its window must be the same one, so that the pointers taken from
    // it afterwards remain good.
    s.key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(s.form->FindDialog1->window(), first);
    DialogUi ui(s.form->FindDialog1);
    QCOMPARE(ui.findWhat->text(), QStringLiteral("beta"));

    // What the user types there is not undone by opening it again.
    ui.findWhat->setText(QStringLiteral("alp"));
    // Drops the selection. With nothing selected there is no seed, so the text typed into the
    // field survives the next Ctrl+F.
    editor->setSelStart(0);
    s.key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(ui.findWhat->text(), QStringLiteral("alp"));
    ui.findNext();
    QCOMPARE(editor->SelText(), QStringLiteral("alp"));

    // Cancel closes it; opening it again shows the text searched for last.
    ui.press("Cancel");
    QVERIFY(!s.form->FindDialog1->isShowing());
    s.key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(s.form->FindDialog1->isShowing());
    // Looks the field up again, since the earlier pointers belong to the dialog as it was before
    // Cancel.
    QCOMPARE(DialogUi(s.form->FindDialog1).findWhat->text(), QStringLiteral("alp"));
}

void SearchTest::findTextIsAtMost255Characters()
{
    Session s;
    pageWith(s, QString());
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi ui(s.form->FindDialog1);
    // Types 300 characters; those past the 255th are not taken.
    QTest::keyClicks(ui.findWhat, QString(300, QLatin1Char('x')));
    ui.findNext();
    QCOMPARE(s.form->FindDialog1->FindText.size(), 255);
}

void SearchTest::replaceTakesOnlyTheExactFindTextAsSelected()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("Cat cat cat"));
    DialogUi ui = openReplace(s, QStringLiteral("cat"), QStringLiteral("dog"));
    // With Match case off "Cat" would be found, but as the selection it is
    // not the find text: the press finds the next one and replaces that.
    select(editor, 0, 3);
    // "Cat" at 0 differs from "cat" in case, so it is not replaced. The search goes on from 3,
    // finds 4 to 7 and replaces that, which leaves the caret at 7 with nothing selected.
    ui.replace();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Cat dog cat"));
    QCOMPARE(editor->SelLength(), 0);
    QCOMPARE(editor->SelStart(), 7);

    // The exact text selected is replaced where it stands, unsearched.
    select(editor, 8, 3);
    ui.replace();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Cat dog dog"));
    QVERIFY(s.answerer.beeps().isEmpty());
    // The window must be enabled again and the wait cursor gone once the press is over.
    QVERIFY(s.form->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void SearchTest::replaceWithNothingToFindBeepsAndKeepsTheText()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("abc abc"));
    DialogUi ui = openReplace(s, QStringLiteral("abc"), QStringLiteral("x"));
    // Selects the b of the second word. It is not the find text, and no whole "abc" follows it.
    // The one at 0 lies before the selection and is not looked for, so the press beeps and leaves
    // text, selection and modified flag alone.
    select(editor, 5, 1);
    ui.replace();
    QCOMPARE(s.answerer.beeps().size(), 1);
    QCOMPARE(editor->toPlainText(), QStringLiteral("abc abc"));
    QCOMPARE(editor->SelStart(), 5);
    QCOMPARE(editor->SelLength(), 1);
    QVERIFY(!editor->Modified());
}

void SearchTest::replaceAllWithTheFindTextInTheReplacement()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("a b a\na"));
    // The replacement contains the find text. The pass has to go on behind what it inserted, or it
    // would find its own output and never end.
    DialogUi ui = openReplace(s, QStringLiteral("a"), QStringLiteral("aa"));
    ui.replaceAll();
    QCOMPARE(editor->toPlainText(), QStringLiteral("aa b aa\naa"));
    // One beep for the whole pass, when the search finds nothing more.
    QCOMPARE(s.answerer.beeps().size(), 1);
    QCOMPARE(s.page(0)->Caption(), formdriver::untitled(1) + QLatin1Char('*'));
    QVERIFY(editor->Modified());
}

void SearchTest::replaceAllFromTheMiddleLeavesEarlierOnes()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("x x x x"));
    DialogUi ui = openReplace(s, QStringLiteral("x"), QStringLiteral("y"));
    // The matches are at 0, 2, 4 and 6. From position 3 only those at 4 and 6 are replaced, and
    // the caret ends behind the last one, at 7.
    editor->setSelStart(3);
    ui.replaceAll();
    QCOMPARE(editor->toPlainText(), QStringLiteral("x x y y"));
    QCOMPARE(editor->SelStart(), 7);
}

void SearchTest::replaceAllUndoesAsOneStep()
{
    Session s;
    TRichEdit* editor = pageWith(s, QString());
    // Typed and not set through pageWith, because setPlainText clears the undo history and the
    // second Ctrl+Z would have nothing to take back.
    s.type(QStringLiteral("one one one"));
    DialogUi ui = openReplace(s, QStringLiteral("one"), QStringLiteral("two"));
    // Typing left the caret at the end, from where a forward search would find nothing.
    editor->setSelStart(0);
    ui.replaceAll();
    QCOMPARE(editor->toPlainText(), QStringLiteral("two two two"));

    // One undo takes back all three replacements, and the next one the typing.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one one one"));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QString());

    // A single Replace is a step of its own too.
    s.type(QStringLiteral("one"));
    editor->setSelStart(0);
    ui.replace();
    QCOMPARE(editor->toPlainText(), QStringLiteral("two"));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one"));
}

void SearchTest::passDisablesTheWindowAndKeepsToItsEditor()
{
    Session s;
    TRichEdit* first = pageWith(s, QStringLiteral("a a a a"));
    DialogUi ui = openReplace(s, QStringLiteral("a"), QStringLiteral("b"));

    // Checks that fail inside the callback return only from the callback, and a callback that
    // never ran would check nothing. The flag rules out the second case.
    bool ran = false;
    // Capturing by reference works because the callback runs within replaceAll below, while the
    // locals still exist.
    duringThePass(s.form.get(), [&] {
        ran = true;
        QVERIFY(!s.form->isEnabled());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(Screen.Cursor(), crHourGlass);
        QVERIFY(!first->updatesEnabled());
        // The position panels follow the caret without painting each step.
        QVERIFY(!s.form->StatusBar->updatesEnabled());
        // The dialog stays usable, but holds back what would search.
        QVERIFY(ui.window->isEnabled());
        QVERIFY(ui.button("Cancel")->isEnabled());
        QVERIFY(!ui.button("&Find Next")->isEnabled());
        QVERIFY(!ui.button("Replace &All")->isEnabled());
        // Another page becomes active meanwhile.
        s.form->mmNewClick(s.form.get());
        // The second page holds matches too, with the caret in front of them. If the pass followed
        // the active page, they would be replaced.
        s.editor(1)->setPlainText(QStringLiteral("a a"));
        s.editor(1)->setSelStart(0);
        // A match is left in the first editor, so the pass is not over yet at this point.
        QVERIFY(first->toPlainText().contains(QLatin1Char('a')));
    });
    ui.replaceAll();
    QVERIFY(ran);

    QCOMPARE(first->toPlainText(), QStringLiteral("b b b b"));
    QCOMPARE(s.editor(1)->toPlainText(), QStringLiteral("a a"));
    // The page opened during the pass stays active; the pass does not switch back to its own.
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(1));
    QVERIFY(s.form->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(first->updatesEnabled());
    QVERIFY(s.form->StatusBar->updatesEnabled());
    QVERIFY(ui.button("Replace &All")->isEnabled());
}

void SearchTest::pageClosedDuringThePassEndsIt()
{
    Session s;
    pageWith(s, QStringLiteral("a a a a"));
    DialogUi ui = openReplace(s, QStringLiteral("a"), QStringLiteral("b"));
    // Destroys the page and its editor between two replacements. The pass must notice this and not
    // touch the editor again, yet still enable the window and take back the wait cursor.
    duringThePass(s.form.get(), [&] { delete s.page(0); });
    ui.replaceAll();
    QCOMPARE(s.pageCount(), 0);
    QVERIFY(s.form->isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    // The dialog is still there and finds no page to act on.
    ui.replaceAll();
    // Without a page the press is ignored. A beep would mean that a search had run and found
    // nothing.
    ui.findNext();
    QVERIFY(s.answerer.beeps().isEmpty());
    QVERIFY(s.form->isEnabled());
}

void SearchTest::windowClosedDuringThePassEndsIt()
{
    Session s;
    TRichEdit* editor = pageWith(s, QStringLiteral("a a a a"));
    DialogUi ui = openReplace(s, QStringLiteral("a"), QStringLiteral("b"));
    // The close asks about the page being replaced in; No lets it go.
    s.answerer.answer(mrNo);
    // The first replacement has already modified the page when the callback runs, so closing asks
    // about saving. The answer has to be queued before this.
    duringThePass(s.form.get(), [&] { s.form->Close(); });
    ui.replaceAll();
    QVERIFY(!s.form->isVisible());
    QVERIFY(Application.Terminated());
    // One replacement went through before the loop's turn; no more after.
    QCOMPARE(editor->toPlainText(), QStringLiteral("b a a a"));
    // Ending early must release the window and the cursor just as a finished pass does.
    QVERIFY(s.form->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void SearchTest::saveDuringThePassWritesTheTextAsItStands()
{
    // Declared before the session, so the folder is removed only after the session is gone.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.txt"));
    QVERIFY(documents::writeFile(file, "a a a a"));
    Session s;
    documents::openThroughMenu(s, file);
    DialogUi ui = openReplace(s, QStringLiteral("a"), QStringLiteral("b"));
    // Yes saves the page while the pass is halfway. The page was opened from a file, so no name is
    // asked for, and the file gets the text with one replacement made: "b a a a".
    s.answerer.answer(mrYes);
    duringThePass(s.form.get(), [&] { s.form->Close(); });
    ui.replaceAll();
    QCOMPARE(documents::readFile(file), QByteArray("b a a a"));
    QVERIFY(!s.form->isVisible());
}

void SearchTest::dialogsOutliveTheLastPage()
{
    Session s;
    pageWith(s, QStringLiteral("Begin begin"));
    s.key(Qt::Key_F, Qt::ControlModifier);
    DialogUi find(s.form->FindDialog1);
    find.findWhat->setText(QStringLiteral("begin"));
    find.matchCase->setChecked(true);
    // Runs one search so that the text and Match case are in force before the page is closed.
    find.findNext();
    // Fills the replace dialog without searching, so the text that F3 uses below is still "begin".
    openReplace(s, QStringLiteral("x"), QStringLiteral("y"));

    // The page was not modified, so it closes without a question. Both dialogs belong to the
    // window and stay open.
    s.key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 0);
    QVERIFY(s.form->FindDialog1->isShowing());
    QVERIFY(s.form->ReplaceDialog1->isShowing());
    // With no page the buttons do nothing at all, not even beep.
    find.findNext();
    DialogUi replace(s.form->ReplaceDialog1);
    replace.replace();
    replace.replaceAll();
    QVERIFY(s.answerer.beeps().isEmpty());
    QVERIFY(s.form->isEnabled());

    // A new page is searched with the text and flags from before.
    TRichEdit* editor = pageWith(s, QStringLiteral("Begin; begin"));
    // F3 stops at 7 and not at 0, where "Begin" stands: Match case is still on, although the page
    // it was used with is gone.
    s.key(Qt::Key_F3);
    QCOMPARE(editor->SelStart(), 7);
    QCOMPARE(editor->SelText(), QStringLiteral("begin"));
}

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
