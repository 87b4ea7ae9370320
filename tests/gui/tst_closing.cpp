// Closing pages and quitting, offscreen: Close Page, Close All, the
// window's close question on Exit, Escape and the session's end, the page
// left active, and every answer to "Save now?", among them a Yes whose save
// did not happen.

#include "support/Documents.h"

#include "platform/application/TMenuItem.h"
#include "platform/forms/FormConversion.h"

#include <QDialog>
#include <QPointer>
#include <QSessionManager>
#include <QTemporaryDir>

#include <memory>

using formdriver::Session;
using formdriver::untitled;
using namespace documents;

namespace {

// Drives a real TKalamoForm through closing one page, closing all, quitting and the end of the
// session, then checks the questions asked, the pages left and the files written. Answers are
// queued first, in the order the form will ask, because the key or action that starts a close runs
// its dialogs before it returns. Session's destructor fails a test that leaves a question
// unanswered or an answer unused, so the number of queued replies is itself a check. Tests of
// failing saves open a form file and type a character that breaks its text.
const QByteArray formText = "object Form1: TForm1\r\n  Caption = 'One'\r\nend\r\n";

// Takes the caption as the tab shows it, star included: question(marked(1)) gives "File: Bez
// tytułu1*, has changed. Save now?".
QString question(const QString& caption)
{
    return QStringLiteral("File: ") + caption + QStringLiteral(", has changed. Save now?");
}

// The captions of the save questions asked, in order.
QStringList asked(const ScriptedAnswerer& answerer)
{
    QStringList captions;
    for (const auto& q : answerer.questions()) {
        // The answerer also records file dialogs and error boxes, which are skipped here. "File: "
        // is six characters, so mid(6) starts at the caption, and section cuts it off before ",
        // has changed.".
        if (q.kind == u"Confirm" && q.text.startsWith(QLatin1String("File: ")))
            captions << q.text.mid(6).section(QStringLiteral(", has changed."), 0, 0);
    }
    return captions;
}

// Reads the tabs from left to right, so comparing the list checks their order as well.
QStringList captions(const Session& s)
{
    QStringList list;
    for (int i = 0; i < s.pageCount(); ++i)
        list << s.page(i)->Caption();
    return list;
}

// n untitled pages, each typed into, the last one active.
void modifiedPages(Session& s, int n)
{
    // The texts count from 1 on each call, whatever number the page gets: after one earlier
    // Ctrl+N, the page "Bez tytułu2" holds "text 1".
    for (int i = 0; i < n; ++i) {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.type(QStringLiteral("text %1").arg(i + 1));
    }
}

// The caption of an untitled page with unsaved changes, which ends in a star.
QString marked(int n)
{
    return untitled(n) + QLatin1Char('*');
}

// What the user does with the save question, and with the Save As dialog
// that a Yes on an untitled page brings up.
enum class Reply { Yes, YesThenCancel, No, Cancel };

// Queues everything one save question will use up, so call it once for each page, in the order the
// pages are asked about. Either Yes takes two answers, one for the question and one for Save As;
// saveAs matters only for Reply::Yes.
void reply(Session& s, Reply r, const QString& saveAs = QString())
{
    switch (r) {
    case Reply::Yes:
        s.answerer.answer(mrYes);
        // With filter entry 3 the typed text is expected in the file byte for byte.
        answerSaveAs(s, saveAs, 3);
        break;
    case Reply::YesThenCancel:
        s.answerer.answer(mrYes);
        cancelNextDialog(s);
        break;
    case Reply::No:
        s.answerer.answer(mrNo);
        break;
    case Reply::Cancel:
        s.answerer.answer(mrCancel);
        break;
    }
}

} // namespace

// Lets Reply be a test data column. It has to stand at global scope, because the macro specializes
// a Qt template.
Q_DECLARE_METATYPE(Reply)

class ClosingTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row. Replacing m_dir removes the
    // previous directory, so tests can reuse names such as Form1.dfm.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void unmodifiedPageClosesWithoutAQuestion();
    void pageLeftActive_data();
    void pageLeftActive();
    void closePageAnswers_data();
    void closePageAnswers();
    void yesClosesThePageItAskedAbout();
    void saveErrorKeepsThePage();
    void closeAllAsksRightToLeft_data();
    void closeAllAsksRightToLeft();
    void closeAllStopsAtASaveError();
    void closeQuestionAsksLeftToRight_data();
    void closeQuestionAsksLeftToRight();
    void closeQuestionSavesAPageThatWasNotActive();
    void closeQuestionEndsAtASaveError();
    void escapeInAnEditorClosesTheWindow();
    void sessionEndAsksAndCancelRefuses();
    void sessionEndWithoutLeaveToAsk();
    void sessionEndWhileADialogIsOpenRefuses();
    void secondCloseQuestionMeanwhileRefuses();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ClosingTest::unmodifiedPageClosesWithoutAQuestion()
{
    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 0);
    QVERIFY(s.answerer.questions().isEmpty());
    // With the last page gone, so are the commands that need one.
    QVERIFY(!s.form->mmClose->Enabled());
    QVERIFY(!s.form->mmSearch->Enabled());
    // With no page left, Ctrl+F4 must do nothing; in particular it must not close the window.
    s.key(Qt::Key_F4, Qt::ControlModifier);
    QVERIFY(s.form->isVisible());
}

void ClosingTest::pageLeftActive_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("nowActive");
    // Each row name gives the closed page, then the one that takes over; nowActive is an index
    // into the pages that remain. Closing A leaves B and C with index 1 active, so C takes over,
    // not its neighbour B.
    QTest::addRow("B: A") << 1 << QStringList {untitled(1), untitled(3)} << 0;
    QTest::addRow("A: C") << 0 << QStringList {untitled(2), untitled(3)} << 1;
    QTest::addRow("C: B") << 2 << QStringList {untitled(1), untitled(2)} << 1;
}

void ClosingTest::pageLeftActive()
{
    QFETCH(int, active);
    QFETCH(QStringList, left);
    QFETCH(int, nowActive);
    Session s;
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_N, Qt::ControlModifier);
    // The page added last is the active one, so the page to close has to be chosen explicitly.
    s.form->PageControl1->setActivePage(s.page(active));
    s.form->pmaClosePage->action()->trigger();
    QCOMPARE(captions(s), left);
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(nowActive));
    // Typing goes on in the page that took over.
    QCOMPARE(s.form->focusWidget(), s.editor(nowActive));
}

// closed and saved are separate columns because No closes the page without writing a file, and a
// Yes cancelled in Save As does neither.
void ClosingTest::closePageAnswers_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::addRow("Yes") << Reply::Yes << true << true;
    QTest::addRow("Yes, then Cancel in Save As") << Reply::YesThenCancel << false << false;
    QTest::addRow("No") << Reply::No << true << false;
    QTest::addRow("Cancel") << Reply::Cancel << false << false;
}

void ClosingTest::closePageAnswers()
{
    QFETCH(Reply, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    Session s;
    modifiedPages(s, 1);
    const QString target = path(QStringLiteral("kept.txt"));
    reply(s, answer, target);
    s.key(Qt::Key_F4, Qt::ControlModifier);

    // The save question comes first; a Save As dialog that follows a Yes is recorded after it.
    const auto& box = s.answerer.questions().first();
    QCOMPARE(box.kind, QStringLiteral("Confirm"));
    QCOMPARE(box.title, QStringLiteral("Confirm"));
    QCOMPARE(box.text, question(marked(1)));
    QCOMPARE(box.buttons, TMsgDlgButtons({mbYes, mbNo, mbCancel}));
    QCOMPARE(s.pageCount(), closed ? 0 : 1);
    QCOMPARE(QFile::exists(target), saved);
    if (saved)
        QCOMPARE(readFile(target), QByteArray("text 1"));
    // A page that stays must still count as unsaved: its star, text and modified flag all survive
    // the abandoned close.
    if (!closed) {
        QCOMPARE(s.page(0)->Caption(), marked(1));
        QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("text 1"));
        QVERIFY(s.editor(0)->Modified());
    }
}

void ClosingTest::yesClosesThePageItAskedAbout()
{
    Session s;
    modifiedPages(s, 1);
    const QString target = path(QStringLiteral("first.txt"));
    s.answerer.answer(mrYes);
    // A QPointer turns null if its page is deleted, so closing the wrong page shows up as a failed
    // comparison and not as a dangling pointer.
    QPointer<TTabSheet> other;
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        // Another page becomes the active one while Save As is open.
        s.form->mmNewClick(s.form.get());
        other = s.form->PageControl1->ActivePage();
        auto& save = static_cast<TSaveDialog&>(dialog);
        save.FileName = target;
        save.FilterIndex = 3;
        return true;
    });
    s.form->mmClose->action()->trigger();
    // Both the save and the close must stick to the page that was asked about: the file holds the
    // first page's text, and the new page is the one left.
    QCOMPARE(readFile(target), QByteArray("text 1"));
    QCOMPARE(captions(s), QStringList {untitled(2)});
    QCOMPARE(s.form->PageControl1->ActivePage(), other.data());
}

void ClosingTest::saveErrorKeepsThePage()
{
    const QString form = path(QStringLiteral("Form1.dfm"));
    // The file on disk is the binary form, which the editor shows as text, so saving has to
    // convert it back and can fail.
    QVERIFY(writeFile(form, ObjectTextToResource(formText)));
    Session s;
    openThroughMenu(s, form);
    // "+object ..." is no form text: the save fails.
    s.type(QStringLiteral("+"));
    // The page already has a file name, so Yes brings up no Save As dialog. The mrOk after it
    // answers the error box.
    s.answerer.answer(mrYes);
    s.answerer.answer(mrOk);
    s.key(Qt::Key_F4, Qt::ControlModifier);
    QCOMPARE(s.answerer.questions().size(), 3); // Open, Save now?, the error
    QCOMPARE(s.answerer.questions().last().title, QStringLiteral("Kalamo"));
    QCOMPARE(s.pageCount(), 1);
    // A failed conversion must leave the old file contents untouched.
    QCOMPARE(readFile(form), ObjectTextToResource(formText));
    QVERIFY(s.editor(0)->Modified());
}

void ClosingTest::closeAllAsksRightToLeft_data()
{
    QTest::addColumn<Reply>("middle");
    QTest::addRow("Cancel") << Reply::Cancel;
    QTest::addRow("Yes, then Cancel in Save As") << Reply::YesThenCancel;
}

// Close All goes on after a Cancel: page 3 closes with No, page 2 stays, and page 1 is still asked
// about and closed.
void ClosingTest::closeAllAsksRightToLeft()
{
    QFETCH(Reply, middle);
    Session s;
    modifiedPages(s, 3);
    // Queued for pages 3, 2 and 1 in turn.
    reply(s, Reply::No);
    reply(s, middle);
    reply(s, Reply::No);
    s.form->mmCloseAll->action()->trigger();
    QCOMPARE(asked(s.answerer), QStringList({marked(3), marked(2), marked(1)}));
    QCOMPARE(captions(s), QStringList {marked(2)});
    // Page 2 has moved to index 0, now that the pages on both sides of it are gone.
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("text 2"));
    QVERIFY(s.form->mmClose->Enabled());
}

// An error ends Close All, where a Cancel only spares one page. The form is opened last, which
// makes it the rightmost tab and the first to be asked about.
void ClosingTest::closeAllStopsAtASaveError()
{
    const QString form = path(QStringLiteral("Form1.dfm"));
    QVERIFY(writeFile(form, ObjectTextToResource(formText)));
    Session s;
    modifiedPages(s, 1);
    openThroughMenu(s, form);
    s.type(QStringLiteral("+"));
    s.answerer.answer(mrYes);
    s.answerer.answer(mrOk);
    s.form->pmaCloseAllPages->action()->trigger();
    // The untitled page to the left is not asked about.
    QCOMPARE(asked(s.answerer), QStringList {QStringLiteral("Form1.dfm*")});
    QCOMPARE(s.pageCount(), 2);
}

void ClosingTest::closeQuestionAsksLeftToRight_data()
{
    QTest::addColumn<Reply>("first");
    QTest::addRow("Cancel") << Reply::Cancel;
    QTest::addRow("Yes, then Cancel in Save As") << Reply::YesThenCancel;
}

// The window's question runs in the opposite direction to Close All. A refusal on the first page
// keeps the window open, yet the second page is still asked about.
void ClosingTest::closeQuestionAsksLeftToRight()
{
    QFETCH(Reply, first);
    Session s;
    modifiedPages(s, 2);
    reply(s, first);
    reply(s, Reply::No);
    s.form->mmExit->action()->trigger();
    QCOMPARE(asked(s.answerer), QStringList({marked(1), marked(2)}));
    QVERIFY(s.form->isVisible());
    QVERIFY(!Application.Terminated());
    // The No given for the second page does not close it, since the window as a whole stays.
    QCOMPARE(s.pageCount(), 2);
}

void ClosingTest::closeQuestionSavesAPageThatWasNotActive()
{
    Session s;
    // This page stays unmodified, so no question is asked about it; the modified page is number 2,
    // at index 1.
    s.key(Qt::Key_N, Qt::ControlModifier);
    modifiedPages(s, 1);
    s.form->PageControl1->setActivePage(s.page(0));
    const QString target = path(QStringLiteral("b.txt"));
    s.answerer.answer(mrYes);
    QPointer<TTabSheet> activeWhenSaved;
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        // Noted while the dialog is open, to show that the page being saved was brought to the
        // front before Save As appeared, not only afterwards.
        activeWhenSaved = s.form->PageControl1->ActivePage();
        auto& save = static_cast<TSaveDialog&>(dialog);
        save.FileName = target;
        save.FilterIndex = 3;
        return true;
    });
    s.key(Qt::Key_F4, Qt::AltModifier);
    QCOMPARE(asked(s.answerer), QStringList {marked(2)});
    QCOMPARE(activeWhenSaved.data(), s.page(1));
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(1));
    QCOMPARE(readFile(target), QByteArray("text 1"));
    QVERIFY(!s.form->isVisible());
    QVERIFY(Application.Terminated());
}

// Both pages are modified, but the failed save of the first ends the round, so the untitled page
// gets no question and no answer is queued for it.
void ClosingTest::closeQuestionEndsAtASaveError()
{
    const QString form = path(QStringLiteral("Form1.dfm"));
    QVERIFY(writeFile(form, ObjectTextToResource(formText)));
    Session s;
    openThroughMenu(s, form);
    s.type(QStringLiteral("+"));
    modifiedPages(s, 1);
    s.answerer.answer(mrYes);
    s.answerer.answer(mrOk);
    s.form->mmExit->action()->trigger();
    QCOMPARE(asked(s.answerer), QStringList {QStringLiteral("Form1.dfm*")});
    // The last box is the error: it carries the application's title, while a save question is
    // titled "Confirm".
    QCOMPARE(s.answerer.questions().last().title, QStringLiteral("Kalamo"));
    QVERIFY(s.form->isVisible());
    QCOMPARE(s.pageCount(), 2);
}

void ClosingTest::escapeInAnEditorClosesTheWindow()
{
    Session s;
    modifiedPages(s, 1);
    // The first Escape is refused and must change nothing; the second, answered No, closes the
    // window without saving.
    s.answerer.answer(mrCancel);
    s.key(Qt::Key_Escape);
    QVERIFY(s.form->isVisible());
    QCOMPARE(s.editor(0)->toPlainText(), QStringLiteral("text 1"));

    s.answerer.answer(mrNo);
    s.key(Qt::Key_Escape);
    // The answerer keeps its record across both attempts, so the same page appears twice.
    QCOMPARE(asked(s.answerer), QStringList({marked(1), marked(1)}));
    QVERIFY(!s.form->isVisible());
    QVERIFY(Application.Terminated());
}

void ClosingTest::sessionEndAsksAndCancelRefuses()
{
    Session s;
    modifiedPages(s, 2);
    s.answerer.answer(mrNo);
    s.answerer.answer(mrCancel);
    // Starts out true, so a false afterwards can only come from the form's refusal.
    bool canEnd = true;
    s.form->QueryEndSession(true, canEnd);
    QVERIFY(!canEnd);
    // The No for page 1 does not settle the matter; page 2 is asked about as well, and its Cancel
    // refuses.
    QCOMPARE(asked(s.answerer), QStringList({marked(1), marked(2)}));
    QVERIFY(s.form->isVisible());
    QVERIFY(!Application.Terminated());

    // Agreed to: the program ends now instead of asking again later.
    s.answerer.answer(mrNo);
    s.answerer.answer(mrNo);
    // Set back to true, because the refusal above left it false.
    canEnd = true;
    s.form->QueryEndSession(true, canEnd);
    QVERIFY(canEnd);
    QVERIFY(!s.form->isVisible());
    QVERIFY(Application.Terminated());
}

void ClosingTest::sessionEndWithoutLeaveToAsk()
{
    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    bool canEnd = true;
    // The first argument tells the form whether it may ask the user. Nothing is modified yet, so
    // it can agree without a question, and the window stays open for the typing below.
    s.form->QueryEndSession(false, canEnd);
    QVERIFY(canEnd);

    s.type(QStringLiteral("x"));
    // Unsaved text with no leave to ask must mean a refusal, not a silent loss. canEnd is still
    // true from the call above, so the change is visible.
    s.form->QueryEndSession(false, canEnd);
    QVERIFY(!canEnd);
    QVERIFY(s.answerer.questions().isEmpty());
    QVERIFY(s.form->isVisible());

    // The session's own request, which offscreen gives no leave to ask.
    auto* manager = qApp->findChild<QSessionManager*>();
    if (!manager)
        QSKIP("no session manager");
    // Sends Qt's own signal, to check that the form's handling of it neither asks nor closes the
    // window.
    emit qApp->commitDataRequest(*manager);
    QVERIFY(s.answerer.questions().isEmpty());
    QVERIFY(s.form->isVisible());
    QVERIFY(!Application.Terminated());
}

void ClosingTest::sessionEndWhileADialogIsOpenRefuses()
{
    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    // Any modal dialog on the form will do here; it does not have to be one the form opened
    // itself.
    QDialog dialog(s.form.get());
    dialog.setModal(true);
    dialog.show();
    bool canEnd = true;
    s.form->QueryEndSession(true, canEnd);
    QVERIFY(!canEnd);
    QVERIFY(s.form->isVisible());
    dialog.close();
    canEnd = true;
    // The same request succeeds once the dialog is gone, which shows that the dialog was the
    // reason for the refusal. The page is unmodified, so no answer is needed.
    s.form->QueryEndSession(true, canEnd);
    QVERIFY(canEnd);
    QVERIFY(!s.form->isVisible());
}

// Nests one close request in another: Exit asks, Yes opens Save As, and the session's request
// arrives while that dialog is still open.
void ClosingTest::secondCloseQuestionMeanwhileRefuses()
{
    Session s;
    modifiedPages(s, 1);
    const QString target = path(QStringLiteral("saved.txt"));
    s.answerer.answer(mrYes);
    bool canEnd = true;
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        // The session asks to end while the window's own question runs.
        s.form->QueryEndSession(true, canEnd);
        auto& save = static_cast<TSaveDialog&>(dialog);
        save.FileName = target;
        save.FilterIndex = 3;
        return true;
    });
    s.form->mmExit->action()->trigger();
    QVERIFY(!canEnd);
    // Only the outer request asked; the nested one was refused without a question of its own.
    QCOMPARE(asked(s.answerer), QStringList {marked(1)});
    QCOMPARE(readFile(target), QByteArray("text 1"));
    // The refusal does not disturb the outer request, which saves the file and closes the window.
    QVERIFY(!s.form->isVisible());
}

QTEST_MAIN(ClosingTest)
#include "tst_closing.moc"
