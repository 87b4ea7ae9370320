// Files that another program changes, deletes or replaces under open
// pages: the reload question at window and page activation, the question
// before every road that writes over such a file, the note for a file that
// went, and one page per file however its path is spelled.

#include "support/Documents.h"

#include "editor/DocumentPage.h"
#include "editor/PageCopies.h"
#include "platform/application/TMenuItem.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/forms/FormConversion.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using formdriver::Session;
using namespace documents;

namespace {

const QString reloadQuestion = QStringLiteral(", was changed by another program. Reload it?");
const QString overwriteQuestion = QStringLiteral("Overwrite the other program's change?");

// The window loses the focus to another one and gets it back, as when the
// user comes back from the program that changed the file; the checks run
// once the event loop comes round.
void comeBackToTheWindow(Session& s)
{
    QWidget other;
    other.show();
    bool away = false;
    for (int attempt = 0; attempt < 5 && !away; ++attempt) {
        other.activateWindow();
        away = QTest::qWaitForWindowActive(&other, 1000);
    }
    QVERIFY(away);
    other.hide();
    s.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Another program writes the file its own way: a new file renamed over the
// old one (an editor, git), or the old one emptied and written.
void writeAsAnotherProgram(const QString& path, const QByteArray& bytes, bool replace = true)
{
    if (!replace) {
        QVERIFY(writeFile(path, bytes));
        return;
    }
    const QString aside = path + QStringLiteral(".other-program");
    QVERIFY(writeFile(aside, bytes));
    QVERIFY(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0);
}

int countOf(const Session& s, const QString& text)
{
    int n = 0;
    for (const auto& question : s.answerer.questions())
        n += question.text.contains(text) ? 1 : 0;
    return n;
}

// The page's text without the line end after its last line.
QString textOf(TRichEdit* editor)
{
    QString text = editor->toPlainText().replace(QChar::ParagraphSeparator, u'\n');
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// As the page shows it.
bool boldAt(TRichEdit* editor, int position)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(position + 1);
    return editor->shownCharFormat(cursor).fontWeight() >= QFont::Bold;
}

} // namespace

class DiskChangesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installScheme();
        std::signal(SIGXFSZ, SIG_IGN);
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid() && m_state->isValid());
        // The copies of unsaved pages go to a folder of the test's own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    }

    void reloadReadsTheFileThroughItsOwnLoader_data();
    void reloadReadsTheFileThroughItsOwnLoader();
    void reloadOfAFormFileThatNoLongerConvertsSaysSo();
    void keepingThePageAsksNoMoreAboutThatChange();
    void pageComingToTheFrontIsChecked();
    void sameBytesAndOwnSavesAskNothing();
    void changeWithinTheClockTickOfTheReadIsFound();
    void modifiedPageIsAskedOnlyBeforeWriting();
    void everyRoadThatWritesAsksFirst_data();
    void everyRoadThatWritesAsksFirst();
    void fileThatWentMakesThePageModifiedAndSaysSoOnce_data();
    void fileThatWentMakesThePageModifiedAndSaysSoOnce();
    void fileThatWentUnderAPageBehindIsToldWhenItComesToTheFront();
    void fileAlreadyShownBringsItsPageToTheFront_data();
    void fileAlreadyShownBringsItsPageToTheFront();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The copies of unsaved pages kept now.
    QStringList copiesKept() const
    {
        return QDir(m_state->filePath(QStringLiteral("kalamo")))
            .entryList({QStringLiteral("*.copy")}, QDir::Files);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_state;
};

void DiskChangesTest::reloadReadsTheFileThroughItsOwnLoader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("shown"); // the text after the reload
    QTest::addColumn<bool>("replace");
    QTest::addRow("Pascal, coloured again")
        << "Unit1.pas" << QByteArray("unit A;\ninterface\nend.\n")
        << QByteArray("unit B;\nuses X;\nbegin\nend.\n") << "unit B;\nuses X;\nbegin\nend.\n"
        << true;
    QTest::addRow("plain text, written in place, same size")
        << "notes.txt" << QByteArray("one\ntwo\nthree\n") << QByteArray("uno\ndos\ntres\n")
        << "uno\ndos\ntres\n"
        << false;
    QTest::addRow("RTF") << "letter.rtf" << QByteArray("{\\rtf1\\ansi one\\par two\\par}")
                         << QByteArray("{\\rtf1\\ansi {\\b new}\\par lines\\par}") << "new\nlines\n"
                         << true;
    QTest::addRow("form file, as its text form")
        << "Form1.dfm" << ObjectTextToResource("object Form1: TForm1\r\n  Caption = 'One'\r\nend\r\n")
        << ObjectTextToResource("object Form1: TForm1\r\n  Caption = 'Two'\r\nend\r\n")
        << "object Form1: TForm1\n  Caption = 'Two'\nend\n"
        << true;
}

void DiskChangesTest::reloadReadsTheFileThroughItsOwnLoader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, shown);
    QFETCH(bool, replace);
    const QString file = path(name);
    QVERIFY(writeFile(file, before));
    Session s;
    openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    editor->setSelStart(editor->LineIndex(1) + 1);

    writeAsAnotherProgram(file, after, replace);
    s.answerer.answer(mrYes);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    const auto& question = s.answerer.questions().last();
    QCOMPARE(question.kind, QStringLiteral("Confirm"));
    QCOMPARE(question.text, QStringLiteral("File: ") + file + reloadQuestion);
    QCOMPARE(question.buttons, TMsgDlgButtons({mbYes, mbNo}));

    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(textOf(editor), shown.chopped(1));
    QVERIFY(!editor->Modified());
    QCOMPARE(s.page(0)->Caption(), name);
    QCOMPARE(editor->LineFromChar(editor->SelStart()), 1); // the caret's line
    if (name.endsWith(u".pas"))
        QVERIFY(boldAt(editor, 0)); // "unit", a reserved word
    // The page now shows the new file: nothing more to ask, and an
    // unchanged save writes it back as it is.
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    s.form->pmaSave->action()->trigger();
    QCOMPARE(readFile(file), after);
}

void DiskChangesTest::reloadOfAFormFileThatNoLongerConvertsSaysSo()
{
    // Another program wrote the form in its text form: the reload reports
    // it as an open would, and the page, which no longer shows the file,
    // asks for a name before it writes.
    const QString file = path(QStringLiteral("Form1.dfm"));
    QVERIFY(writeFile(file, ObjectTextToResource("object Form1: TForm1\r\nend\r\n")));
    Session s;
    openThroughMenu(s, file);
    writeAsAnotherProgram(file, "object Form1: TForm1\r\nend\r\n");
    s.answerer.answer(mrYes);
    s.answerer.answer(mrOk);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    QVERIFY(s.answerer.questions().last().text.startsWith(
        QStringLiteral("An error occured during syntax highlighting: Invalid stream format")));
    QCOMPARE(textOf(s.editor(0)), QString());
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("Form1.dfm"));
    cancelNextDialog(s);
    s.form->pmaSave->action()->trigger();
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
    QCOMPARE(readFile(file), QByteArray("object Form1: TForm1\r\nend\r\n"));
}

void DiskChangesTest::keepingThePageAsksNoMoreAboutThatChange()
{
    const QString file = path(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(file, "mine\n"));
    Session s;
    openThroughMenu(s, file);
    writeAsAnotherProgram(file, "theirs\n");
    s.answerer.answer(mrNo);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    // The page keeps its text, which now differs from the file.
    QCOMPARE(textOf(s.editor(0)), QStringLiteral("mine"));
    QVERIFY(s.editor(0)->Modified());
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("kept.txt*"));

    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    // That change was answered for: Save writes the page without asking.
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readFile(file), QByteArray("mine\n"));
    QCOMPARE(countOf(s, overwriteQuestion), 0);

    // A further change is a new question.
    writeAsAnotherProgram(file, "theirs again\n");
    s.answerer.answer(mrNo);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 2);
}

void DiskChangesTest::pageComingToTheFrontIsChecked()
{
    const QString first = path(QStringLiteral("first.txt"));
    const QString second = path(QStringLiteral("second.txt"));
    QVERIFY(writeFile(first, "first\n"));
    QVERIFY(writeFile(second, "second\n"));
    Session s;
    openThroughMenu(s, first);
    openThroughMenu(s, second);
    settle();
    // Changed while its page is behind: nothing is read or asked until the
    // page comes to the front, though the window became active meanwhile.
    writeAsAnotherProgram(first, "first, changed\n");
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 0);
    s.answerer.answer(mrYes);
    s.form->PageControl1->setActivePage(s.page(0));
    settle();
    QCOMPARE(countOf(s, reloadQuestion), 1);
    QVERIFY(s.answerer.questions().last().text.contains(first));
    QCOMPARE(textOf(s.editor(0)), QStringLiteral("first, changed"));
    QCOMPARE(textOf(s.editor(1)), QStringLiteral("second"));
}

void DiskChangesTest::sameBytesAndOwnSavesAskNothing()
{
    const QString file = path(QStringLiteral("same.pas"));
    QVERIFY(writeFile(file, "unit Same;\nend.\n"));
    Session s;
    openThroughMenu(s, file);
    // Rewritten with the same bytes (a checkout that changed nothing): a new
    // file and time, the same content.
    writeAsAnotherProgram(file, "unit Same;\nend.\n");
    comeBackToTheWindow(s);
    // Kalamo's own saves, one after the other, and the page changing its
    // file through Save As onto its own name.
    s.type(QStringLiteral("{a}"));
    s.key(Qt::Key_S, Qt::ControlModifier);
    s.type(QStringLiteral("{b}"));
    s.key(Qt::Key_S, Qt::ControlModifier);
    comeBackToTheWindow(s);
    s.type(QStringLiteral("{c}"));
    answerSaveAs(s, file, 1);
    s.key(Qt::Key_F12);
    comeBackToTheWindow(s);
    s.form->mmSaveAll->action()->trigger();
    QCOMPARE(countOf(s, reloadQuestion), 0);
    QCOMPARE(countOf(s, overwriteQuestion), 0);
    QCOMPARE(readFile(file), QByteArray("{a}{b}{c}unit Same;\nend.\n"));
}

void DiskChangesTest::changeWithinTheClockTickOfTheReadIsFound()
{
    // Written again in place, with the same size and the very time the
    // page read (a file system's clock ticks coarsely): its stat is as it
    // was, only its bytes tell.
    const QString file = path(QStringLiteral("tick.txt"));
    QVERIFY(writeFile(file, "before\n"));
    struct stat read { };
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &read), 0);
    Session s;
    openThroughMenu(s, file);
    QVERIFY(writeFile(file, "after!\n"));
    const struct timespec times[2] = {read.st_atim, read.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    struct stat now { };
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &now), 0);
    QCOMPARE(now.st_ino, read.st_ino);
    QCOMPARE(now.st_size, read.st_size);
    s.answerer.answer(mrYes);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, reloadQuestion), 1);
    QCOMPARE(textOf(s.editor(0)), QStringLiteral("after!"));
}

void DiskChangesTest::modifiedPageIsAskedOnlyBeforeWriting()
{
    const QString file = path(QStringLiteral("edited.txt"));
    QVERIFY(writeFile(file, "original\n"));
    Session s;
    openThroughMenu(s, file);
    s.type(QStringLiteral("mine "));
    writeAsAnotherProgram(file, "theirs\n");
    comeBackToTheWindow(s);
    QCOMPARE(s.answerer.questions().size(), 1); // only the Open dialog

    // No: nothing written, the page still modified, and asked again next
    // time; Yes writes.
    s.answerer.answer(mrNo);
    s.key(Qt::Key_S, Qt::ControlModifier);
    const auto& question = s.answerer.questions().last();
    QCOMPARE(question.kind, QStringLiteral("Confirm"));
    QCOMPARE(question.text,
        QStringLiteral("File: ") + file
            + QStringLiteral(", was changed by another program since Kalamo last read or saved it. ")
            + overwriteQuestion);
    QCOMPARE(question.buttons, TMsgDlgButtons({mbYes, mbNo}));
    QCOMPARE(readFile(file), QByteArray("theirs\n"));
    QVERIFY(s.editor(0)->Modified());
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("edited.txt*"));
    s.answerer.answer(mrYes);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(countOf(s, overwriteQuestion), 2);
    QCOMPARE(readFile(file), QByteArray("mine original\n"));
    QVERIFY(!s.editor(0)->Modified());
}

void DiskChangesTest::everyRoadThatWritesAsksFirst_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("overwrite");
    for (const char* road : {"Save", "Save As onto its own name", "Save All", "Save All, page untouched",
             "Close Page", "Close All", "close question", "session's end"}) {
        QTest::addRow("%s, Yes", road) << road << true;
        QTest::addRow("%s, No", road) << road << false;
    }
}

void DiskChangesTest::everyRoadThatWritesAsksFirst()
{
    QFETCH(QString, road);
    QFETCH(bool, overwrite);
    const QString file = path(QStringLiteral("road.txt"));
    QVERIFY(writeFile(file, "text\n"));
    Session s;
    openThroughMenu(s, file);
    const bool untouched = road.endsWith(u"untouched");
    if (!untouched)
        s.type(QStringLiteral("typed "));
    writeAsAnotherProgram(file, "theirs\n");

    const bool closing = road.startsWith(u"Close") || road == u"close question" || road == u"session's end";
    if (closing)
        s.answerer.answer(mrYes); // "Save now?"
    if (road.startsWith(u"Save As"))
        answerSaveAs(s, file, 3);
    s.answerer.answer(overwrite ? mrYes : mrNo);
    if (road == u"Save")
        s.key(Qt::Key_S, Qt::ControlModifier);
    else if (road.startsWith(u"Save As"))
        s.key(Qt::Key_F12);
    else if (road.startsWith(u"Save All"))
        s.form->mmSaveAll->action()->trigger();
    else if (road == u"Close Page")
        s.key(Qt::Key_F4, Qt::ControlModifier);
    else if (road == u"Close All")
        s.form->mmCloseAll->action()->trigger();
    else if (road == u"close question")
        s.form->mmExit->action()->trigger();
    if (road == u"session's end") {
        bool mayEnd = true;
        s.form->QueryEndSession(true, mayEnd);
        QCOMPARE(mayEnd, overwrite);
    }

    QCOMPARE(countOf(s, overwriteQuestion), 1);
    const QByteArray page = untouched ? "text\n" : "typed text\n";
    QCOMPARE(readFile(file), overwrite ? page : QByteArray("theirs\n"));
    if (overwrite) {
        if (!closing)
            QCOMPARE(s.page(0)->Caption(), QStringLiteral("road.txt"));
        return;
    }
    // Nothing written: the page stays, as it was, and so does the window.
    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(s.editor(0)->Modified(), !untouched);
    QVERIFY(s.form->isVisible());
    QVERIFY(!Application.Terminated());
}

void DiskChangesTest::fileThatWentMakesThePageModifiedAndSaysSoOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::addRow("deleted") << "deleted"
                             << ", was deleted or moved by another program.";
    QTest::addRow("moved") << "moved"
                           << ", was deleted or moved by another program.";
    QTest::addRow("replaced by a folder") << "folder"
                                          << ", was replaced by something that is not a file.";
}

void DiskChangesTest::fileThatWentMakesThePageModifiedAndSaysSoOnce()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString file = path(QStringLiteral("went.txt"));
    QVERIFY(writeFile(file, "kept text\n"));
    Session s;
    openThroughMenu(s, file);
    if (how == u"deleted")
        QVERIFY(QFile::remove(file));
    if (how == u"moved")
        QVERIFY(QFile::rename(file, path(QStringLiteral("elsewhere.txt"))));
    if (how == u"folder") {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
    }
    s.answerer.answer(mrOk);
    comeBackToTheWindow(s);
    comeBackToTheWindow(s);
    QCOMPARE(countOf(s, said), 1);
    const auto& note = s.answerer.questions().last();
    QCOMPARE(note.kind, QStringLiteral("Warning"));
    QCOMPARE(note.text,
        QStringLiteral("File: ") + file + said
            + QStringLiteral(" The page keeps its text; save it to write it to a file again."));
    QCOMPARE(note.buttons, TMsgDlgButtons({mbOK}));
    QVERIFY(s.editor(0)->Modified());
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("went.txt*"));
    QCOMPARE(textOf(s.editor(0)), QStringLiteral("kept text"));
    // The page may hold the only text left of the file: its copy is kept
    // a little later, as every unsaved page's, to outlive a crash.
    QTRY_COMPARE_WITH_TIMEOUT(copiesKept().size(), 1, 10000);

    // Save asks for a name, as for any page whose file is not there; the
    // same name writes a deleted file anew.
    if (how == u"folder") {
        cancelNextDialog(s);
        s.key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
        QVERIFY(QFileInfo(file).isDir());
        return;
    }
    answerSaveAs(s, file, 3);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readFile(file), QByteArray("kept text\n"));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("went.txt"));
    QCOMPARE(countOf(s, overwriteQuestion), 0);
}

void DiskChangesTest::fileThatWentUnderAPageBehindIsToldWhenItComesToTheFront()
{
    const QString behind = path(QStringLiteral("behind.txt"));
    const QString front = path(QStringLiteral("front.txt"));
    QVERIFY(writeFile(behind, "behind\n"));
    QVERIFY(writeFile(front, "front\n"));
    Session s;
    openThroughMenu(s, behind);
    openThroughMenu(s, front);
    QVERIFY(QFile::remove(behind));
    comeBackToTheWindow(s);
    // Marked at once, where the user sees the tab; told when it is in
    // front.
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("behind.txt*"));
    QCOMPARE(s.page(1)->Caption(), QStringLiteral("front.txt"));
    QCOMPARE(s.answerer.questions().size(), 2);
    s.answerer.answer(mrOk);
    s.form->PageControl1->setActivePage(s.page(0));
    settle();
    QCOMPARE(s.answerer.questions().size(), 3);
    QVERIFY(s.answerer.questions().last().text.contains(behind));
}

void DiskChangesTest::fileAlreadyShownBringsItsPageToTheFront_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<QString>("road");
    for (const char* road : {"Open dialog", "OpenFile"}) {
        for (const char* spelling : {"same", "./", "..", "symbolic link", "hard link"})
            QTest::addRow("%s, %s", spelling, road) << spelling << road;
    }
}

void DiskChangesTest::fileAlreadyShownBringsItsPageToTheFront()
{
    QFETCH(QString, spelling);
    QFETCH(QString, road);
    QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
    const QString file = path(QStringLiteral("sub/Unit1.pas"));
    QVERIFY(writeFile(file, "unit Unit1;\nend.\n"));
    const QString former = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(former); });
    QVERIFY(QDir::setCurrent(path(QStringLiteral("sub"))));
    QString other = file;
    if (spelling == u"./")
        other = QStringLiteral("./Unit1.pas");
    else if (spelling == u"..")
        other = path(QStringLiteral("sub/../sub/Unit1.pas"));
    else if (spelling == u"symbolic link")
        QVERIFY(QFile::link(file, other = path(QStringLiteral("link.pas"))));
    else if (spelling == u"hard link")
        QCOMPARE(::link(QFile::encodeName(file).constData(),
                     QFile::encodeName(other = path(QStringLiteral("hard.pas"))).constData()),
            0);

    Session s;
    openThroughMenu(s, file);
    s.type(QStringLiteral("edited "));
    s.key(Qt::Key_N, Qt::ControlModifier);
    if (road == u"OpenFile") // the road of the command line and a hand-over
        s.form->OpenFile(other);
    else
        openThroughMenu(s, other);
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(0));
    QCOMPARE(s.form->focusWidget(), s.editor(0));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("Unit1.pas*"));
    QCOMPARE(s.page(0)->Hint(), file);
}

QTEST_MAIN(DiskChangesTest)
#include "tst_diskchanges.moc"
