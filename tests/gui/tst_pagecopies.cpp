// Copies of unsaved pages, through a real window: what a changed page is
// kept as, when it is written, the roads that remove it (Save, Save As,
// Close Page, Close All, the close question, the window's normal end), and
// the box that offers again the pages of an instance that is gone.

#include "support/Documents.h"

#include "editor/PageCopies.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TStatusBar.h"
#include "platform/files/FileStamp.h"
#include "platform/forms/FormConversion.h"
#include "platform/recovery/CopyStore.h"
#include "platform/richedit/TextLimits.h"
#include "platform/text/FilePath.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using formdriver::Session;
using formdriver::untitled;
using namespace documents;
using namespace Qt::StringLiterals;

namespace {

// Object text as the editor shows it; the tests pass it through ObjectTextToResource before
// writing it to disk. The second line ends in a quoted string, which gives the typing test a place
// to insert characters and still have text that converts.
const QByteArray formText = "object Form1: TForm1\r\n  Caption = 'One'\r\nend\r\n";

// Reads the environment at each call, so the result follows the fresh state folder that init()
// sets for every test.
QString copiesFolder()
{
    return QFile::decodeName(qgetenv("XDG_STATE_HOME")) + u"/kalamo"_s;
}

// Every copy in the folder, read back.
std::vector<PageCopy> copiesKept()
{
    // A file that cannot be read as a copy is warned about and left out, so the size of the result
    // counts readable copies. Their order is that of the file names, not of the pages.
    std::vector<PageCopy> copies;
    const QDir folder(copiesFolder());
    for (const QString& name : folder.entryList({u"*.copy"_s}, QDir::Files, QDir::Name)) {
        // The descriptor stays this loop's own: it is closed after the try block, whether the copy
        // was read or a CopyError was caught.
        const int fd = ::open(QFile::encodeName(folder.filePath(name)).constData(), O_RDONLY);
        try {
            copies.push_back(readPageCopy(fd, true));
        } catch (const CopyError& error) {
            qWarning("%s: %s", qPrintable(name), error.what());
        }
        ::close(fd);
    }
    return copies;
}

// Unlike copiesKept(), this counts whatever lies in the folder, lock files and damaged copies
// included. A folder that does not exist gives an empty list too.
QStringList filesKept()
{
    return QDir(copiesFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Copies left by an instance that ended without a normal end: written by a
// child process that then dies.
void leaveCopies(const std::vector<PageCopy>& copies)
{
    // The child has a process id of its own, which lets the tests tell its copies from those of
    // this process by owner.pid. It inherits XDG_STATE_HOME, so both use the same folder.
    const pid_t child = ::fork();
    if (child == 0) {
        // The store lives in the child alone. _exit() runs no destructors and no exit handlers, so
        // the store gets no chance to tidy up and its files stay behind, as after a crash.
        CopyStore store;
        quint64 id = 0;
        // Ids start at 1 and differ for each copy, so one copy does not replace another.
        for (const PageCopy& copy : copies)
            store.write(++id, copy);
        ::_exit(0);
    }
    // Waits until the child is gone and reaped. Without this the offer could run while the owner
    // of the copies is still alive, or before all of them are written.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Builds the copy of a changed page that has a file. The fields not set here, such as fileState,
// keep their defaults; a test that needs other values changes them afterwards.
PageCopy fileCopy(const QString& path, const QByteArray& bytes, CopyContent content, quint32 order)
{
    PageCopy copy;
    copy.path = pathToBytes(path);
    copy.caption = QFileInfo(path).fileName() + u"*"_s;
    copy.content = content;
    copy.textFormat = {TextEncoding::CodePage, 1250, false, LineEnd::CrLf};
    copy.bytes = bytes;
    // A caret away from the start shows whether it is restored: offset 3 in the first line is
    // column 4 on the status bar.
    copy.caret = 3;
    copy.order = order;
    return copy;
}

} // namespace

// Most tests first leave copies from a dead process, then start a Session, queue the answers and
// call OfferKeptCopies(). Answers must be queued before the call that raises the box, since the
// call does not return until the box is answered.
class PageCopiesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so no row sees the copies of
    // another.
    void init()
    {
        // Assigning a new folder destroys the one of the test before, with its contents.
        m_state = std::make_unique<QTemporaryDir>();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_state->isValid() && m_dir->isValid());
        // Must be set before a Session or a CopyStore is made, and before leaveCopies() forks.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
        installScheme();
    }

    void aChangedPageIsKeptAsItsSaveWritesIt_data();
    void aChangedPageIsKeptAsItsSaveWritesIt();
    void typingOnDoesNotPutTheCopyOff();
    void roadsThatDiscardThePageRemoveItsCopy_data();
    void roadsThatDiscardThePageRemoveItsCopy();
    void yesOpensTheCopiesAgain();
    void aRestoredPageSavesToItsFile_data();
    void aRestoredPageSavesToItsFile();
    void noDeletesTheCopies();
    void cancelKeepsTheCopiesForTheNextStart();
    void aSourceTypedHalfWayComesBackColoured();
    void liveAndDamagedCopiesAreNotOffered();
    void aCopyPastTheOpenBoundsIsNotShown();
    void aPageOfARelativeNameIsKeptByItsWholePath();
    void aFileOpenedWhileTheBoxIsUpIsShownOnce();

private:
    // The pages' own files lie in a folder apart from the state folder, so they do not turn up in
    // filesKept().
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// An empty name stands for a new page without a file. The content column says in which form the
// copy must hold the page.
void PageCopiesTest::aChangedPageIsKeptAsItsSaveWritesIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CopyContent>("content");
    QTest::newRow("untitled") << QString() << QByteArray() << CopyContent::Rtf;
    QTest::newRow("Pascal source, CR LF")
        << u"Unit1.pas"_s << QByteArray("unit Unit1;\r\ninterface\r\nend.\r\n") << CopyContent::PlainText;
    // The byte 0xE9 followed by a line feed is not valid UTF-8, so this row needs the code page to
    // survive the way through the copy.
    QTest::newRow("plain text in the ANSI code page")
        << u"notes.txt"_s << QByteArray("caf\xe9\n") << CopyContent::PlainText;
    QTest::newRow("RTF") << u"letter.rtf"_s << QByteArray("{\\rtf1\\ansi {\\b bold} text\\par}")
                         << CopyContent::Rtf;
    // On disk the form is the converted resource, but its copy is expected to hold the object
    // text.
    QTest::newRow("form file") << u"Form1.dfm"_s << ObjectTextToResource(formText) << CopyContent::FormText;
}

void PageCopiesTest::aChangedPageIsKeptAsItsSaveWritesIt()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(CopyContent, content);
    Session s;
    s.form->pageCopies().setDelay(50);
    const QString file = name.isEmpty() ? QString() : path(name);
    if (name.isEmpty()) {
        s.key(Qt::Key_N, Qt::ControlModifier);
    } else {
        QVERIFY(writeFile(file, bytes));
        s.form->OpenFile(file);
    }
    QCOMPARE(s.pageCount(), 1);
    // Opening is no change: nothing is kept.
    QTest::qWait(150);
    // The wait of 150 ms is three times the delay set above, so a copy started by the opening
    // would be there by now.
    QVERIFY(copiesKept().empty());

    if (content == CopyContent::FormText) {
        // Into the caption's string, so that the text still converts.
        s.key(Qt::Key_Down);
        // Down has reached the Caption line; End goes behind the closing quote and Left steps back
        // before it. Typing "xy" then makes 'One' into 'Onexy'.
        s.key(Qt::Key_End);
        s.key(Qt::Key_Left);
    } else {
        s.key(Qt::Key_End, Qt::ControlModifier);
        s.key(Qt::Key_Home);
    }
    s.type(u"xy"_s);
    // The copy is written by a timer, so the check polls until it appears instead of looking once.
    QTRY_COMPARE(copiesKept().size(), std::size_t(1));
    // Read into memory before the save, because saving removes the file it came from.
    PageCopy copy = copiesKept().front();
    QCOMPARE(copy.untitled, name.isEmpty());
    // For a page without a file, the path field holds the page's untitled name.
    QCOMPARE(QString::fromUtf8(copy.path), name.isEmpty() ? untitled(1) : file);
    QCOMPARE(copy.caption, (name.isEmpty() ? untitled(1) : name) + u"*"_s);
    QCOMPARE(copy.caret, s.editor(0)->SelStart());
    QCOMPARE(copy.content, content);
    QCOMPARE(copy.owner.pid, quint32(::getpid()));

    // What the copy holds is what Save writes.
    const QString target = name.isEmpty() ? path(u"saved.rtf"_s) : file;
    if (name.isEmpty())
        answerSaveAs(s, target, 2);
    // A new page has no file, so this key leads to Save As; its answer had to be queued first.
    s.key(Qt::Key_S, Qt::ControlModifier);
    const QByteArray saved = readFile(target);
    if (content == CopyContent::FormText)
        QCOMPARE(ObjectTextToResource(copy.bytes), saved);
    else
        QCOMPARE(copy.bytes, saved);
    // Saved, the page needs no copy.
    QVERIFY(copiesKept().empty());
    // Saving ends the need for this copy, not the watch on the page: the next change must produce
    // a copy again.
    s.type(u"z"_s);
    QTRY_COMPARE(copiesKept().size(), std::size_t(1));
}

void PageCopiesTest::typingOnDoesNotPutTheCopyOff()
{
    Session s;
    // With keys about 50 ms apart, a delay of 300 ms that started anew at each key would not run
    // out during the loop. The loop would then end at 3000 ms and the check after it would fail.
    s.form->pageCopies().setDelay(300);
    s.key(Qt::Key_N, Qt::ControlModifier);
    QElapsedTimer typing;
    typing.start();
    // A key every 50 ms for far longer than the delay: the copy is written
    // while the typing goes on, not only once it stops.
    while (copiesKept().empty() && typing.elapsed() < 3000) {
        s.type(u"a"_s);
        QTest::qWait(50);
    }
    // The limit is five times the delay, which leaves room for a slow machine. It also guards the
    // next line: a loop that ended without a copy ran for at least 3000 ms, so the test stops here
    // before front() is called on an empty list.
    QVERIFY2(typing.elapsed() < 1500, qPrintable(QString::number(typing.elapsed())));
    const QString before = QString::fromUtf8(copiesKept().front().bytes);
    for (int i = 0; i < 5; ++i)
        s.type(u"b"_s);
    // An existing copy must be brought up to date by later typing, not just written once.
    QTRY_VERIFY(QString::fromUtf8(copiesKept().front().bytes) != before);
}

// The road's text picks the branch in the test. Both close question rows end in the last branch,
// which tells them apart by the trailing "yes".
void PageCopiesTest::roadsThatDiscardThePageRemoveItsCopy_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("Close Page, No") << u"close page"_s;
    QTest::newRow("Close All, No") << u"close all"_s;
    QTest::newRow("close question, No") << u"close question"_s;
    QTest::newRow("close question, Yes") << u"close question, yes"_s;
    QTest::newRow("Save As") << u"save as"_s;
    QTest::newRow("Save All") << u"save all"_s;
}

void PageCopiesTest::roadsThatDiscardThePageRemoveItsCopy()
{
    QFETCH(QString, road);
    Session s;
    s.form->pageCopies().setDelay(20);
    // Two changed pages, so that a road that takes one page can be seen to leave the copy of the
    // other. The second page is the active one afterwards.
    for (int i = 0; i < 2; ++i) {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.type(u"text"_s);
    }
    QTRY_COMPARE(copiesKept().size(), std::size_t(2));
    if (road == u"close page") {
        s.answerer.answer(mrNo);
        // Closes the active page, the second; the copy that remains must be that of the first.
        s.key(Qt::Key_F4, Qt::ControlModifier);
        QCOMPARE(copiesKept().size(), std::size_t(1));
        QCOMPARE(copiesKept().front().caption, untitled(1) + u"*"_s);
    } else if (road == u"close all") {
        // One answer for each of the two changed pages.
        s.answerer.answer(mrNo);
        s.answerer.answer(mrNo);
        s.form->mmCloseAll->action()->trigger();
        QVERIFY(copiesKept().empty());
    } else if (road == u"save all") {
        // Neither page has a file, so Save All needs two names; they differ so that one page does
        // not overwrite the other.
        answerSaveAs(s, path(u"second.txt"_s), 3);
        answerSaveAs(s, path(u"first.txt"_s), 3);
        s.form->mmSaveAll->action()->trigger();
        QVERIFY(copiesKept().empty());
    } else if (road == u"save as") {
        answerSaveAs(s, path(u"saved.txt"_s), 3);
        s.form->mmSaveAs->action()->trigger();
        QCOMPARE(copiesKept().size(), std::size_t(1));
        QCOMPARE(copiesKept().front().caption, untitled(1) + u"*"_s);
    } else {
        // The first page asked about gets Yes or No, the other gets No. Yes also needs a Save As
        // answer, queued between the two because the saving happens before the next question.
        const bool yes = road.endsWith(u"yes");
        s.answerer.answer(yes ? mrYes : mrNo);
        if (yes)
            answerSaveAs(s, path(u"first.txt"_s), 3);
        s.answerer.answer(mrNo);
        s.form->mmExit->action()->trigger();
        QVERIFY(!s.form->isVisible());
        // The saved page has lost its copy, while the page answered No still has one: the window
        // is hidden but its form not yet destroyed.
        if (yes)
            QCOMPARE(copiesKept().size(), std::size_t(1));
    }
    // The window's normal end: nothing of this instance is left.
    s.form.reset();
    // Checks all files rather than readable copies, so a lock file left behind fails the test as
    // well.
    QCOMPARE(filesKept(), QStringList());
}

void PageCopiesTest::yesOpensTheCopiesAgain()
{
    const QString pas = path(u"Unit1.pas"_s);
    const QString form = path(u"Form1.dfm"_s);
    const QByteArray onDisk = "unit Unit1;\r\nend.\r\n";
    QVERIFY(writeFile(pas, onDisk));
    QVERIFY(writeFile(form, ObjectTextToResource(formText)));
    PageCopy untitledCopy;
    untitledCopy.untitled = true;
    // The number 4 matters further down: a new page made after the restore must be named with 5,
    // not with a number already shown.
    untitledCopy.path = untitled(4).toUtf8();
    untitledCopy.caption = untitled(4) + u"*"_s;
    untitledCopy.content = CopyContent::Rtf;
    untitledCopy.bytes = "{\\rtf1\\ansi {\\b kept} words\\par}";
    untitledCopy.order = 0;
    // The pages are to come back by their order field, 0 to 2. The bytes differ from what is on
    // disk, so restored text cannot be mistaken for a fresh read of the files.
    leaveCopies({untitledCopy,
        fileCopy(pas, "unit Unit1;\r\n{ more }\r\nend.\r\n", CopyContent::PlainText, 1),
        fileCopy(form, "object Form1: TForm1\r\n  Caption = 'Two'\r\nend\r\n", CopyContent::FormText, 2)});

    Session s;
    s.answerer.answer(mrYes);
    s.form->OfferKeptCopies();
    // One question for all three pages; restoring them raises no further box.
    QCOMPARE(s.answerer.questions().size(), 1);
    const auto& box = s.answerer.questions().first();
    QCOMPARE(box.title, u"Confirm"_s);
    QCOMPARE(box.buttons, TMsgDlgButtons({mbYes, mbNo, mbCancel}));
    QCOMPARE(box.text,
        u"Kalamo ended without saving these pages and kept copies of them:\n\n"_s + untitled(4)
            + u"\nUnit1.pas ("_s + pas + u")\nForm1.dfm ("_s + form
            + u")\n\nOpen them again? No deletes the copies; Cancel keeps them for the next start."_s);

    QCOMPARE(s.pageCount(), 3);
    const QStringList captions {untitled(4) + u"*"_s, u"Unit1.pas*"_s, u"Form1.dfm*"_s};
    const QStringList hints {untitled(4), pas, form};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(s.page(i)->Caption(), captions[i]);
        QCOMPARE(s.page(i)->Hint(), hints[i]);
        QVERIFY(s.editor(i)->Modified());
    }
    // The status bar shows the page that came last, with its caret.
    const TStatusBar* bar = s.form->StatusBar;
    QCOMPARE((QStringList {bar->PanelText(0), bar->PanelText(1), bar->PanelText(2), bar->PanelText(6)}),
        (QStringList {u"1"_s, u"4"_s, u"3"_s, form}));
    QCOMPARE(s.editor(0)->toPlainText(), u"kept words"_s);
    // The copy's CR LF pairs become single line feeds in the editor; the line ends to save with
    // are kept in textFormat, checked below.
    QCOMPARE(s.editor(1)->toPlainText(), u"unit Unit1;\n{ more }\nend.\n"_s);
    QCOMPARE(s.editor(1)->SelStart(), 3);
    // Coloured again, as the file opens: on the code view, "unit" bold.
    QVERIFY(s.editor(1)->isCodeView());
    QTextCursor word(s.editor(1)->document());
    word.setPosition(1);
    QVERIFY(s.editor(1)->shownCharFormat(word).fontWeight() >= QFont::Bold);
    QCOMPARE(s.editor(2)->toPlainText(), u"object Form1: TForm1\n  Caption = 'Two'\nend\n"_s);
    QCOMPARE(
        s.editor(1)->Lines.textFormat(), (TextFormat {TextEncoding::CodePage, 1250, false, LineEnd::CrLf}));
    // The files themselves are untouched, and opening one again (as the
    // command line's file opens after the box) brings its restored page up.
    QCOMPARE(readFile(pas), onDisk);
    s.form->OpenFile(pas);
    QCOMPARE(s.pageCount(), 3);
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(1));
    // A new page is not named like a restored one.
    s.key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.page(3)->Caption(), untitled(5));

    // The copies of the instance that is gone are replaced by this one's.
    const std::vector<PageCopy> kept = copiesKept();
    // Three and not four: the page just added is unchanged, so it has no copy.
    QCOMPARE(kept.size(), std::size_t(3));
    for (const PageCopy& copy : kept)
        QCOMPARE(copy.owner.pid, quint32(::getpid()));
    QCOMPARE(filesKept().filter(u".lock"_s).size(), 1);
}

// mrNone marks the row in which saving must ask nothing, so no answer is queued for it.
void PageCopiesTest::aRestoredPageSavesToItsFile_data()
{
    QTest::addColumn<bool>("changedSince");
    QTest::addColumn<int>("answer");
    QTest::newRow("file as the page last knew it") << false << int(mrNone);
    QTest::newRow("changed since, write over it") << true << int(mrYes);
    QTest::newRow("changed since, keep it") << true << int(mrNo);
}

void PageCopiesTest::aRestoredPageSavesToItsFile()
{
    QFETCH(bool, changedSince);
    QFETCH(int, answer);
    const QString file = path(u"notes.txt"_s);
    QVERIFY(writeFile(file, "as read\n"));
    // The stamp is taken before any later write, so it describes the file as the page last knew
    // it.
    struct stat st { };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    const FileStamp stamp = FileStamp::of(st);
    PageCopy copy = fileCopy(file, "as typed\n", CopyContent::PlainText, 0);
    // Replaces the CR LF code page format from fileCopy(): with plain line feeds the save writes
    // "as typed\n" byte for byte, as compared below.
    copy.textFormat = {TextEncoding::Utf8, 1252, false, LineEnd::Lf};
    // The time is in nanoseconds, hence milliseconds times 1,000,000. The hash is of the bytes on
    // disk, not of the typed text in the copy.
    copy.fileState = KeptFileState {stamp.device, stamp.inode, stamp.size, stamp.modifiedNs,
        QDateTime::currentMSecsSinceEpoch() * 1'000'000, ContentHash("as read\n")};
    leaveCopies({copy});
    // The file grows from 8 to 18 bytes, so the change shows in its size even if the clock is too
    // coarse to show it in the time.
    if (changedSince)
        QVERIFY(writeFile(file, "another program's\n"));

    Session s;
    s.answerer.answer(mrYes);
    s.form->OfferKeptCopies();
    QCOMPARE(s.pageCount(), 1);
    if (answer != mrNone)
        s.answerer.answer(answer);
    s.key(Qt::Key_S, Qt::ControlModifier);
    const bool written = answer != mrNo;
    QCOMPARE(readFile(file), QByteArray(written ? "as typed\n" : "another program's\n"));
    QCOMPARE(s.editor(0)->Modified(), !written);
    QCOMPARE(s.page(0)->Caption(), written ? u"notes.txt"_s : u"notes.txt*"_s);
    // Asked exactly when the file changed under the copy; never Save As.
    QCOMPARE(s.answerer.questions().size(), changedSince ? 2 : 1);
    if (changedSince)
        QVERIFY(s.answerer.questions().last().text.contains(u"was changed by another program"_s));
}

void PageCopiesTest::noDeletesTheCopies()
{
    const QString pas = path(u"Unit1.pas"_s);
    QVERIFY(writeFile(pas, "unit Unit1;\r\nend.\r\n"));
    leaveCopies({fileCopy(pas, "unit Unit1; { changed }\r\nend.\r\n", CopyContent::PlainText, 0)});
    {
        // The inner scope ends this Session before the folder is checked again.
        Session s;
        s.answerer.answer(mrNo);
        s.form->OfferKeptCopies();
        QCOMPARE(s.answerer.questions().size(), 1);
        QCOMPARE(s.answerer.questions().first().text,
            u"Kalamo ended without saving this page and kept a copy of it:\n\nUnit1.pas ("_s + pas
                + u")\n\nOpen it again? No deletes the copy; Cancel keeps it for the next start."_s);
        QCOMPARE(s.pageCount(), 0);
        // Looks for copies alone, because the running instance may still have its lock file; once
        // it has ended, the folder must be empty.
        QVERIFY(filesKept().filter(u".copy"_s).isEmpty());
    }
    QCOMPARE(filesKept(), QStringList());
    // Nothing is asked again.
    Session next;
    next.form->OfferKeptCopies();
    QVERIFY(next.answerer.questions().isEmpty());
}

void PageCopiesTest::cancelKeepsTheCopiesForTheNextStart()
{
    const QString pas = path(u"Unit1.pas"_s);
    QVERIFY(writeFile(pas, "unit Unit1;\r\nend.\r\n"));
    leaveCopies({fileCopy(pas, "unit Unit1; { changed }\r\nend.\r\n", CopyContent::PlainText, 0)});
    {
        // Escape or the close box: the box answers Cancel.
        Session s;
        s.answerer.answer(mrCancel);
        s.form->OfferKeptCopies();
        QCOMPARE(s.answerer.questions().size(), 1);
        QCOMPARE(s.pageCount(), 0);
    }
    // The Session's normal end removes its own files but must leave the copy of the instance that
    // is gone.
    QCOMPARE(filesKept().filter(u".copy"_s).size(), 1);
    Session next;
    next.answerer.answer(mrYes);
    next.form->OfferKeptCopies();
    QCOMPARE(next.answerer.questions().size(), 1);
    QCOMPARE(next.pageCount(), 1);
    QVERIFY(next.editor(0)->toPlainText().contains(u"{ changed }"_s));
}

void PageCopiesTest::aSourceTypedHalfWayComesBackColoured()
{
    // What a page holds while it is typed into, a string not yet closed,
    // comes back as it showed: coloured, no box, and typing colours on.
    const QString pas = path(u"Unit1.pas"_s);
    QVERIFY(writeFile(pas, "unit Unit1;\r\nend.\r\n"));
    leaveCopies({fileCopy(pas, "unit Unit1;\r\nbegin x := 'abc\r\nend.\r\n", CopyContent::PlainText, 0)});
    Session s;
    s.answerer.answer(mrYes);
    s.form->OfferKeptCopies();
    QCOMPARE(s.answerer.questions().size(), 1);
    QCOMPARE(s.pageCount(), 1);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    QVERIFY(editor->lineFormatter());
    QTextCursor at(editor->document());
    at.setPosition(editor->LineIndex(1) + 1); // in "begin"
    QVERIFY(editor->shownCharFormat(at).fontWeight() >= QFont::Bold);
    // In the line "begin x := 'abc" the quote is at offset 11, so 14 lies between b and c, inside
    // the open string.
    at.setPosition(editor->LineIndex(1) + 14); // in 'abc
    const QTextCharFormat inString = editor->shownCharFormat(at);
    QVERIFY(inString.fontWeight() < QFont::Bold);
    // A cursor made from the document alone stands at its start, so the string is compared with
    // the font of the first line.
    QCOMPARE(
        inString.font().family(), editor->shownCharFormat(QTextCursor(editor->document())).font().family());
    // The open string ends with its line.
    at.setPosition(editor->LineIndex(2) + 1); // in "end"
    QVERIFY(editor->shownCharFormat(at).fontWeight() >= QFont::Bold);
    QVERIFY(editor->Modified());
}

void PageCopiesTest::liveAndDamagedCopiesAreNotOffered()
{
    // Another instance that runs: its copies are its own.
    CopyStore live;
    QVERIFY(live.write(1, fileCopy(path(u"a.txt"_s), "text", CopyContent::PlainText, 0)));
    QVERIFY(QDir().mkpath(copiesFolder()));
    QVERIFY(writeFile(copiesFolder() + u"/0123456789abcdef0123456789abcdef-1.copy"_s, "{\\rtf1 not a copy}"));
    // Must be announced before the offer runs. Qt Test also fails the test if the message does not
    // come, so this checks the warning too.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(u"kalamo: "_s + copiesFolder()
            + u"/0123456789abcdef0123456789abcdef-1.copy: skipped: it is no copy of a page"_s));
    Session s;
    s.form->OfferKeptCopies();
    QVERIFY(s.answerer.questions().isEmpty());
    QCOMPARE(s.pageCount(), 0);
    // Counted by name, since copiesKept() would drop the damaged file: being passed over must not
    // delete either of them.
    QCOMPARE(filesKept().filter(u".copy"_s).size(), 2);
}

void PageCopiesTest::aCopyPastTheOpenBoundsIsNotShown()
{
    // A line longer than a page may hold, in a text file and in a Pascal
    // source: refused as their files would be, and kept for a later start
    // rather than lost.
    const QString text = path(u"long.txt"_s);
    const QString source = path(u"long.pas"_s);
    // One character past the limit, the shortest line that must be refused.
    const QByteArray line(TextLimits::maxParagraphLength + 1, 'x');
    // The good page lies between the two refused ones, so the first refusal must not stop the rest
    // from being restored.
    leaveCopies({fileCopy(text, line, CopyContent::PlainText, 0),
        fileCopy(path(u"b.txt"_s), "fine\n", CopyContent::PlainText, 1),
        fileCopy(source, line, CopyContent::PlainText, 2)});
    // The path is escaped because its dots would match any character; the reason for the refusal
    // is left open.
    for (const QString& refused : {text, source}) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^kalamo: the copy of "_s + QRegularExpression::escape(refused)
                + u" cannot be shown again: .*; it is kept$"_s));
    }
    Session s;
    s.answerer.answer(mrYes);
    s.form->OfferKeptCopies();
    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(s.page(0)->Caption(), u"b.txt*"_s);
    const std::vector<PageCopy> kept = copiesKept();
    QCOMPARE(kept.size(), std::size_t(3));
    for (const QString& caption : {u"long.txt*"_s, u"long.pas*"_s}) {
        // Found by caption, because copiesKept() sorts by file name and that says nothing about
        // the page.
        const auto found
            = std::find_if(kept.begin(), kept.end(), [&](const PageCopy& c) { return c.caption == caption; });
        QVERIFY(found != kept.end());
        // A refused copy still belongs to the dead process, whereas a restored page gets a copy
        // owned by this one.
        QVERIFY(found->owner.pid != quint32(::getpid()));
    }
}

// The command line's file is named as the user typed it, relative to the
// folder the start was in; the next start may be in any other folder.
void PageCopiesTest::aPageOfARelativeNameIsKeptByItsWholePath()
{
    const QString file = path(u"notes.txt"_s);
    QVERIFY(writeFile(file, "notes\r\n"));
    const QString former = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The current folder belongs to the whole process, so it is put back even when a check returns
    // early. The guard is made before the Session and so runs after the Session has ended.
    const auto back = qScopeGuard([&] { QDir::setCurrent(former); });
    Session s;
    s.form->pageCopies().setDelay(50);
    s.form->OpenFile(u"notes.txt"_s);
    s.type(u"more "_s);
    QTRY_COMPARE(copiesKept().size(), std::size_t(1));
    QCOMPARE(pathFromBytes(copiesKept().front().path), file);
}

// A file handed over while the box is up opens before the copies are
// restored; Yes then leaves one page of it, the one with the kept work.
void PageCopiesTest::aFileOpenedWhileTheBoxIsUpIsShownOnce()
{
    const QString pas = path(u"Unit1.pas"_s);
    QVERIFY(writeFile(pas, "unit Unit1;\r\nend.\r\n"));
    leaveCopies({fileCopy(pas, "unit Unit1;\r\n{ kept }\r\nend.\r\n", CopyContent::PlainText, 0)});
    Session s;
    // Opens the file unchanged ahead of the offer, which gives the state the restore meets when a
    // file arrives during the box.
    s.form->OpenFile(pas);
    QCOMPARE(s.pageCount(), 1);
    s.answerer.answer(mrYes);
    s.form->OfferKeptCopies();
    // The count stays at 1: the kept text takes the place of the page read from disk, and the
    // asterisk below shows it counts as changed.
    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(s.page(0)->Caption(), u"Unit1.pas*"_s);
    QCOMPARE(s.editor(0)->toPlainText(), u"unit Unit1;\n{ kept }\nend.\n"_s);
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(0));
    s.form->OpenFile(pas);
    QCOMPARE(s.pageCount(), 1);
}

QTEST_MAIN(PageCopiesTest)
#include "tst_pagecopies.moc"
