// Saving documents offscreen, through the File menu, its shortcuts and the
// page popup: the format each command writes, where Save asks for a name,
// Save All, failures that must lose nothing, pages that are unchanged, and
// real files that must come back byte for byte.

#include "support/Documents.h"
#include "tests/support/FileSizeLimit.h"

#include "editor/DocumentPage.h"
#include "editor/KalamoFrmMessages.h"
#include "platform/application/TMenuItem.h"
#include "platform/forms/FormConversion.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using formdriver::Session;
using formdriver::untitled;
using namespace documents;
using testsupport::FileSizeLimit;

namespace {

// Plain ASCII with CRLF line ends. The tests compare saved files with these exact bytes, so a save
// that changed the line ends would show up as a difference.
const QByteArray pascalSource = "unit A;\r\ninterface\r\nend.\r\n";
// The text form of a form file. ObjectTextToResource turns it into the binary form that the tests
// put on disk. The page shows text that must parse again when it is saved, so stray characters in
// front of "object" make the save fail.
const QByteArray formText = "object Form1: TForm1\r\n  Caption = 'One'\r\nend\r\n";

// Judges a file by its bytes alone, not by its name, so the tests can tell what a save really
// wrote. Whatever is neither a binary form nor RTF counts as "plain".
QString formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\x0a\x00"))
        return QStringLiteral("form");
    if (RtfReader::isRtf(bytes))
        return QStringLiteral("rtf");
    return QStringLiteral("plain");
}

// Builds sample bytes for the same three words formatOf returns, with Pascal source for every kind
// other than "form" and "rtf". The result depends on nothing but the kind, so saveAsFormats can
// call it again later to check that the first file is still as it was written.
QByteArray contentFor(const QString& kind)
{
    if (kind == u"form")
        return ObjectTextToResource(formText);
    if (kind == u"rtf")
        return "{\\rtf1\\ansi {\\b Bold} plain\\par}";
    return pascalSource;
}

// The document as runs of text with the formatting a reader keeps.
QStringList runsOf(const QTextDocument& document)
{
    // Each fragment gives one entry of text, weight, italic, underline, colour and size. "Bold" in
    // bold followed by " plain" gives two entries, the first with weight 700. Two documents with
    // equal lists agree in their text and in these formats; other properties are not compared.
    QStringList runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            runs << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(it.fragment().text())
                        .arg(f.fontWeight())
                        .arg(f.fontItalic())
                        .arg(f.fontUnderline())
                        .arg(f.foreground().color().name())
                        .arg(f.fontPointSize());
        }
        // The paragraph entry comes after the fragments of its block, so an empty paragraph still
        // leaves an entry, and a paragraph break that is lost or moved changes the list.
        runs << QStringLiteral("<par %1>").arg(int(block.blockFormat().alignment()));
    }
    return runs;
}

// A change that leaves the text as it was, so that saving converts the
// document instead of writing back the bytes it was read from.
void typeAndTakeBack(Session& s)
{
    // The two keys cancel out in the text, but the page stays modified, which
    // realFilesComeBackFromAnEdit checks before it saves.
    s.type(QStringLiteral("x"));
    s.key(Qt::Key_Backspace);
}

} // namespace

// Qt Test runs the private slots: initTestCase once, then init before every test function and
// every data row. A slot ending in _data fills the rows for the test of the same name. The rows
// share no files, since each gets a new folder, and each test builds its own Session, which starts
// without the pages of an earlier one.
class SavingTest : public QObject {
    Q_OBJECT
private slots:
    // SIGXFSZ has to be ignored for failedSaveLosesNothing: by default the signal ends the process
    // when a write passes the file-size limit. Ignored, it lets the write fail with an error that
    // the program can report.
    void initTestCase()
    {
        // Comes first so that the standard locations looked up from here on are the test ones, not
        // the user's own settings and data.
        QStandardPaths::setTestModeEnabled(true);
        installScheme();
        // As the running instance does at its start.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which removes its folder
        // and the files a test or row left there.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void saveWritesWhatTheExtensionAsksFor_data();
    void saveWritesWhatTheExtensionAsksFor();
    void saveAsFormats_data();
    void saveAsFormats();
    void saveAsksForANameWhenTheFileIsGone();
    void untitledPageAlwaysAsksForAName();
    void saveAllGoesRightToLeft();
    void saveAllEndsAtTheFirstError();
    void unchangedPagesWriteTheBytesTheyWereReadFrom_data();
    void unchangedPagesWriteTheBytesTheyWereReadFrom();
    void realFilesComeBackFromAnEdit_data();
    void realFilesComeBackFromAnEdit();
    void failedSaveLosesNothing_data();
    void failedSaveLosesNothing();
    void pageOpenedDuringSaveAsIsNotWhatIsSaved();

private:
    // Needs the folder made by init(), so it can be used inside the tests but not in initTestCase
    // or in a _data function that runs before the first init().
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// "content" is a kind for contentFor, "written" the kind formatOf must find after an edit and a
// Save. The rows pair names and contents that agree and that disagree, to show which of the two
// decides.
void SavingTest::saveWritesWhatTheExtensionAsksFor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("written");
    QTest::addRow(".rtf") << "letter.rtf"
                          << "rtf"
                          << "rtf";
    // The extension counts in either case, and .rtf asks for RTF even though the page was read as
    // plain text.
    QTest::addRow(".RTF holding plain text") << "notes.RTF"
                                             << "plain"
                                             << "rtf";
    QTest::addRow(".pas") << "Unit1.pas"
                          << "plain"
                          << "plain";
    // A page read as RTF stays RTF, whatever its name: letters named .doc
    // are common, and plain text would drop their formatting unannounced.
    QTest::addRow(".txt holding RTF") << "letter.txt"
                                      << "rtf"
                                      << "rtf";
    QTest::addRow(".doc holding RTF") << "letter.doc"
                                      << "rtf"
                                      << "rtf";
    // The counterpart of the row above: .doc does not ask for RTF by itself, so a page read as
    // plain text stays plain.
    QTest::addRow(".doc holding plain text") << "notes.doc"
                                             << "plain"
                                             << "plain";
    QTest::addRow("no extension") << "README"
                                  << "plain"
                                  << "plain";
    // The page holds the form as text, and Save has to convert it back to the binary form.
    QTest::addRow(".dfm") << "Form1.dfm"
                          << "form"
                          << "form";
}

void SavingTest::saveWritesWhatTheExtensionAsksFor()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(QString, written);
    const QString file = path(name);
    QVERIFY(writeFile(file, contentFor(content)));
    Session s;
    openThroughMenu(s, file);
    QCOMPARE(s.pageCount(), 1);
    // The space goes behind the last character, where it marks the page as modified but leaves
    // form text that still converts.
    s.editor(0)->moveCursor(QTextCursor::End);
    s.type(QStringLiteral(" "));
    // The star in the caption marks a modified page. Seeing it before the Save shows that the
    // plain caption afterwards comes from the save.
    QCOMPARE(s.page(0)->Caption(), name + QLatin1Char('*'));
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.page(0)->Caption(), name);
    QVERIFY(!s.editor(0)->Modified());
    const QByteArray bytes = readFile(file);
    QCOMPARE(formatOf(bytes), written);
    if (written == u"plain") // the bare text, whatever colours it was shown in
        QCOMPARE(decodeText(bytes, systemAnsiCodePage()).text, documentPlainText(*s.editor(0)->document()));
}

// "filter" is the dialog's FilterIndex, counted from 1: 1 is the Pascal entry, 2 RTF, 3 text and 4
// DFM. "written" is the format of the Save As itself, "nextSave" that of a plain Save after one
// more edit; the two differ where the entry and the new extension disagree.
void SavingTest::saveAsFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("nextSave"); // what Save writes afterwards; "error" when it fails
    // The DFM entry does not convert a page that was read as Pascal, so Save As writes plain text.
    // The .dfm name then makes the next Save convert the text to a form, and Pascal source does
    // not parse as one.
    QTest::addRow("Pascal, DFM entry, .dfm name") << "U.pas"
                                                  << "plain" << 4 << "U.dfm"
                                                  << "plain"
                                                  << "error";
    // A form page is written as a form whichever entry is chosen. Only the next Save goes by the
    // new .txt name and writes the text.
    QTest::addRow("form file, RTF entry, .txt name") << "F.dfm"
                                                     << "form" << 2 << "F.txt"
                                                     << "form"
                                                     << "plain";
    QTest::addRow("form file, text entry, .txt name") << "F.dfm"
                                                      << "form" << 3 << "F.txt"
                                                      << "form"
                                                      << "plain";
    // The entry decides for Save As, so a .pas file gets RTF here. The page was read as plain
    // text, so the next Save follows the extension back to plain.
    QTest::addRow("RTF entry, .pas name") << "U.pas"
                                          << "plain" << 2 << "copy.pas"
                                          << "rtf"
                                          << "plain";
    // A name ending in .rtf gets RTF whatever the entry, unless the page is
    // a form file.
    QTest::addRow("Pascal entry, .rtf name") << "U.pas"
                                             << "plain" << 1 << "copy.rtf"
                                             << "rtf"
                                             << "rtf";
    QTest::addRow("text entry, .Rtf name") << "notes.txt"
                                           << "plain" << 3 << "notes.Rtf"
                                           << "rtf"
                                           << "rtf";
    // The form wins over the .rtf name during Save As; afterwards the name decides and Save writes
    // RTF.
    QTest::addRow("form file, Pascal entry, .rtf name") << "F.dfm"
                                                        << "form" << 1 << "F.rtf"
                                                        << "form"
                                                        << "rtf";
    // A page read as RTF keeps RTF in a file it wrote as RTF, and leaves
    // it for one it wrote as plain text.
    QTest::addRow("RTF page, RTF entry, .doc name") << "letter.doc"
                                                    << "rtf" << 2 << "copy.doc"
                                                    << "rtf"
                                                    << "rtf";
    // Choosing a plain entry ends the page's hold on RTF: .doc would have kept it, as the row
    // above shows, but the next Save stays plain.
    QTest::addRow("RTF page, Pascal entry, .doc name") << "letter.doc"
                                                       << "rtf" << 1 << "copy.doc"
                                                       << "plain"
                                                       << "plain";
    QTest::addRow("text entry, RTF page") << "letter.rtf"
                                          << "rtf" << 3 << "letter.txt"
                                          << "plain"
                                          << "plain";
}

void SavingTest::saveAsFormats()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(int, filter);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(QString, nextSave);
    const QString file = path(name);
    QVERIFY(writeFile(file, contentFor(content)));
    const QString target = path(chosen);

    Session s;
    openThroughMenu(s, file);
    s.type(QStringLiteral(" "));
    // The answer is set up before the key is sent, because the dialog opens and is answered while
    // F12 is being handled.
    answerSaveAs(s, target, filter);
    s.key(Qt::Key_F12);
    QCOMPARE(formatOf(readFile(target)), written);
    // Save As must leave the file the page came from alone, even though the page was modified.
    QCOMPARE(readFile(file), contentFor(content));
    // The Hint carries the full path of the page and the Caption just the file name, so both must
    // move to the chosen file.
    QCOMPARE(s.page(0)->Hint(), target);
    QCOMPARE(s.page(0)->Caption(), chosen);
    QVERIFY(!s.editor(0)->Modified());
    QCOMPARE(s.form->SaveDialog1->FileName, target);

    // From now on the page's path is the chosen name, and its extension
    // decides what Save writes.
    const QByteArray before = readFile(target);
    s.type(QStringLiteral(" "));
    // Queued before the Save for the same reason as the dialog's answer: the error box comes up
    // while the key is handled.
    if (nextSave == u"error")
        s.answerer.answer(mrOk);
    s.key(Qt::Key_S, Qt::ControlModifier);
    if (nextSave == u"error") {
        // The box is the latest entry the answerer recorded. The " on line " in its text shows
        // that the failure came from parsing the form text, not from writing the file.
        const auto& box = s.answerer.questions().last();
        QCOMPARE(box.title, QStringLiteral("Kalamo"));
        QVERIFY2(box.text.contains(QStringLiteral(" on line ")), qPrintable(box.text));
        // The conversion failed, so the file must still hold what Save As wrote, and the page must
        // stay modified so that the edit can be saved elsewhere.
        QCOMPARE(readFile(target), before);
        QCOMPARE(s.page(0)->Caption(), chosen + QLatin1Char('*'));
        QVERIFY(s.editor(0)->Modified());
    } else {
        QCOMPARE(formatOf(readFile(target)), nextSave);
        QCOMPARE(s.page(0)->Caption(), chosen);
    }
}

void SavingTest::saveAsksForANameWhenTheFileIsGone()
{
    const QString file = path(QStringLiteral("U.pas"));
    QVERIFY(writeFile(file, pascalSource));
    Session s;
    openThroughMenu(s, file);
    s.type(QStringLiteral("x"));
    // The file is moved away while its page is open, so the page's path names nothing by the time
    // of the Save.
    QVERIFY(QFile::rename(file, path(QStringLiteral("moved.pas"))));

    cancelNextDialog(s);
    s.key(Qt::Key_S, Qt::ControlModifier);
    // The answerer records dialogs as well as message boxes, by their class name. This shows that
    // Save turned into Save As instead of recreating the file unasked.
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
    // Cancelled: nothing written, nothing changed.
    QVERIFY(!QFile::exists(file));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("U.pas*"));
    QCOMPARE(s.page(0)->Hint(), file);

    // Choosing the old path again is allowed and creates the file anew. The "x" stands in front
    // because the caret is at the start of a page that was just opened.
    answerSaveAs(s, file, 1);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readFile(file), "x" + pascalSource);
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("U.pas"));
}

void SavingTest::untitledPageAlwaysAsksForAName()
{
    // A file that carries the untitled page's name in the current folder.
    const QString former = QDir::currentPath();
    // The untitled page's name has no folder, so it refers to a file in the current folder.
    // Without this change the file would be made wherever the test was started.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // A guard rather than a last line, because a failing QVERIFY or QCOMPARE returns from the
    // function at once. The folder must be restored on that path too, before the temporary folder
    // is removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(former); });
    QVERIFY(writeFile(untitled(1), "someone else's"));

    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("mine"));
    cancelNextDialog(s);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
    // A Save that took the caption for a path would have found this file and written "mine" over
    // it.
    QCOMPARE(readFile(untitled(1)), QByteArray("someone else's"));

    const QString file = path(QStringLiteral("mine.txt"));
    answerSaveAs(s, file, 3);
    // The popup's Save goes the same way as the shortcut: it asks too while the page has no file.
    s.form->pmaSave->action()->trigger();
    QCOMPARE(readFile(file), QByteArray("mine"));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("mine.txt"));
    // Now it has a file of its own, and Save writes there without asking.
    s.type(QStringLiteral("!"));
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readFile(file), QByteArray("mine!"));
    QCOMPARE(readFile(untitled(1)), QByteArray("someone else's"));
}

// "one" is typed on the left page and "two" on the right one. The answers are used in the order
// they are queued, so the first dialog gets second.txt, and which text ends up in which file gives
// the order of saving.
void SavingTest::saveAllGoesRightToLeft()
{
    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("one"));
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("two"));
    QStringList order;
    for (const char* name : {"second.txt", "first.txt"}) {
        const QString file = path(QString::fromLatin1(name));
        // The file name is captured by value because it goes out of scope with each turn of the
        // loop, while the dialog runs later. s and order outlive the trigger below, so references
        // to them hold.
        s.answerer.answerDialog([&s, &order, file](TCommonDialog& dialog) {
            // Notes the text of the page that is active while the dialog is open, which shows that
            // Save All brings a page to the front before it asks for its name.
            order << documentPlainText(
                *s.editor(s.form->PageControl1->ActivePage()->PageIndex())->document());
            auto& save = static_cast<TSaveDialog&>(dialog);
            save.FileName = file;
            save.FilterIndex = 3;
            return true;
        });
    }
    s.form->mmSaveAll->action()->trigger();
    QCOMPARE(order, QStringList({QStringLiteral("two"), QStringLiteral("one")}));
    QCOMPARE(readFile(path(QStringLiteral("second.txt"))), QByteArray("two"));
    QCOMPARE(readFile(path(QStringLiteral("first.txt"))), QByteArray("one"));
    // The leftmost page is saved last, so it is the one left active.
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(0));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("first.txt"));
}

// The form file sits between the two text files, so a run from right to left has one page saved,
// one that fails and one that is not reached.
void SavingTest::saveAllEndsAtTheFirstError()
{
    const QString left = path(QStringLiteral("left.txt"));
    const QString form = path(QStringLiteral("Form1.dfm"));
    const QString right = path(QStringLiteral("right.txt"));
    QVERIFY(writeFile(left, "left"));
    QVERIFY(writeFile(form, ObjectTextToResource(formText)));
    QVERIFY(writeFile(right, "right"));
    Session s;
    for (const QString& file : {left, form, right}) {
        openThroughMenu(s, file);
        s.type(QStringLiteral("+"));
    }
    // One answer for one box: the error ends the run, so no second question is expected.
    s.answerer.answer(mrOk);
    s.form->mmSaveAll->action()->trigger();
    QCOMPARE(readFile(right), QByteArray("+right"));
    // "+object ..." is no form text: the save fails, and stops there.
    QVERIFY(s.answerer.questions().last().text.contains(QStringLiteral(" on line ")));
    QCOMPARE(readFile(form), ObjectTextToResource(formText));
    QCOMPARE(readFile(left), QByteArray("left"));
    // The left page keeps its star and its file keeps the old bytes, which shows that Save All did
    // not go on past the failure.
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("left.txt*"));
    QCOMPARE(s.page(2)->Caption(), QStringLiteral("right.txt"));
}

// Each row has content that a conversion from the document could change, so equal bytes show that
// the ones read were kept and written back.
void SavingTest::unchangedPagesWriteTheBytesTheyWereReadFrom_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addRow(".txt holding RTF") << "letter.txt" << QByteArray("{\\rtf1\\ansi {\\b Bold}\\par}");
    // The generator and the author do not reach the document, so RTF written from it would lack
    // them.
    QTest::addRow("RTF with what the reader drops")
        << "letter.rtf"
        << QByteArray("{\\rtf1\\ansi{\\*\\generator Someone;}{\\info{\\author A}} text\\par}");
    // After an edit the .rtf name would turn this text into RTF; unchanged, it has to stay the
    // plain bytes.
    QTest::addRow(".rtf that is no RTF") << "plain.rtf" << QByteArray("just text\r\n");
    QTest::addRow("form file") << "Form1.dfm" << ObjectTextToResource(formText);
    // QByteArrayLiteral takes its length from the literal, so the NUL and what follows it are part
    // of the content. A plain char pointer would end at the NUL.
    QTest::addRow("Pascal with NUL and mixed line ends")
        << "U.pas" << QByteArrayLiteral("unit U;\r\n\0x\ny\rz");
}

void SavingTest::unchangedPagesWriteTheBytesTheyWereReadFrom()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString file = path(name);
    QVERIFY(writeFile(file, content));
    Session s;
    openThroughMenu(s, file);
    QVERIFY(!s.editor(0)->Modified());
    // The popup's Save and Save All write a page that is not modified too:
    // what they write is what was read (once the user agreed to write over
    // the other program's change).
    QVERIFY(writeFile(file, "changed behind the editor's back"));
    s.answerer.answer(mrYes);
    s.form->pmaSave->action()->trigger();
    QCOMPARE(readFile(file), content);
    QVERIFY(writeFile(file, "changed again"));
    s.answerer.answer(mrYes);
    s.form->mmSaveAll->action()->trigger();
    QCOMPARE(readFile(file), content);

    // Save As of the unchanged page in its own format writes the same (under
    // a name that does not ask for RTF by itself).
    const QString copy = path(QStringLiteral("copy-") + name + QStringLiteral(".saved"));
    // RTF has to be asked for with its own entry, since the text entry would write an RTF page as
    // plain text. The form row can use the text entry because a form page is written as a form
    // under any entry.
    const int filter = formatOf(content) == u"rtf" ? 2 : 3;
    answerSaveAs(s, copy, filter);
    s.key(Qt::Key_F12);
    QCOMPARE(readFile(copy), content);
}

void SavingTest::realFilesComeBackFromAnEdit_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    const QString fpc = QStringLiteral("/usr/share/fpcsrc/3.2.2/");
    const QString corpus = QStringLiteral(KALAMO_CORPUS_DIR "/");
    QTest::addRow("Pascal, ANSI with high bytes") << fpc + "packages/fcl-image/src/pcxcomn.pas"
                                                  << "pcxcomn.pas";
    QTest::addRow("Pascal, UTF-8") << fpc + "packages/regexpr/examples/testure.pp"
                                   << "testure.pas";
    QTest::addRow("Pascal, UTF-8 with BOM") << fpc + "packages/aspell/src/aspelldyn.pp"
                                            << "aspelldyn.pas";
    QTest::addRow("form file") << corpus + "dfm/aaronk6__scrgrab__UNIT1.DFM"
                               << "UNIT1.DFM";
    QTest::addRow("form file with images") << corpus + "dfm/MarcoDelphiBooks__MasteringDelphi4__BmpView.dfm"
                                           << "BmpView.dfm";
    QTest::addRow("RTF in code page 1250") << corpus + "rtf/KB_repo_TEST--README.rtf"
                                           << "README.rtf";
    QTest::addRow("RTF from a word processor") << corpus + "rtf/3es-core--license.rtf"
                                               << "license.rtf";
}

void SavingTest::realFilesComeBackFromAnEdit()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    if (!QFile::exists(source))
        QSKIP(qPrintable(source + QStringLiteral(" is not there (Free Pascal sources or the corpus)")));
    const QByteArray original = readFile(source);
    const QString file = path(name);
    // The test works on a copy, so the edit and the save do not touch the installed source or the
    // corpus.
    QVERIFY(writeFile(file, original));

    Session s;
    openThroughMenu(s, file);
    // The open dialog is itself one recorded question; an error box while reading would make it
    // two.
    QCOMPARE(s.answerer.questions().size(), 1); // the dialog, no error
    // Taken before the edit, as the reference for the page that is read back after the save.
    const QStringList runs = runsOf(*s.editor(0)->document());
    typeAndTakeBack(s);
    QVERIFY(s.editor(0)->Modified());
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.page(0)->Caption(), name);
    // RTF is compared by its runs because writing it anew may change the bytes without changing
    // the document. The other formats must come back byte for byte, with their encoding, byte
    // order mark and line ends.
    if (formatOf(original) == u"rtf") {
        // Written anew: the text and its formats read back the same, on a
        // page of its own (opening a file that has a page shows that page).
        s.form->mmClose->action()->trigger();
        QCOMPARE(s.pageCount(), 0);
        openThroughMenu(s, file);
        QCOMPARE(runsOf(*s.editor(0)->document()), runs);
    } else {
        QCOMPARE(readFile(file), original);
    }
}

// The names select the way a save is made to fail; the test maps each to a file, a target and a
// command. Those starting with "limit" share the size limit, and "limit, linked" adds a second
// name for the file.
void SavingTest::failedSaveLosesNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addRow("file-size limit") << "limit";
    QTest::addRow("file-size limit, hard-linked file written in place") << "limit, linked";
    QTest::addRow("form text that does not convert") << "form";
    QTest::addRow("Save As under a file as folder") << "parent is a file";
    QTest::addRow("Save As onto a pipe") << "fifo";
    QTest::addRow("Save As onto a device") << "device";
}

void SavingTest::failedSaveLosesNothing()
{
    QFETCH(QString, failure);
    const bool form = failure == u"form";
    const QString file = path(form ? QStringLiteral("Form1.dfm") : QStringLiteral("notes.txt"));
    // The numbers fit the limit of 2500 bytes used below: the old 2000 bytes are under it, while
    // the edited text of 2000 + 1 + 3000 = 5001 bytes is over it. The write therefore fails
    // partway, after the file could already have been damaged.
    const QByteArray old = form ? ObjectTextToResource(formText) : QByteArray(2000, 'o');
    QVERIFY(writeFile(file, old));
    if (failure == u"limit, linked")
        QCOMPARE(
            ::link(QFile::encodeName(file).constData(), QFile::encodeName(path("link.txt")).constData()), 0);
    QString target = file;
    // The target is a path below notes.txt, which is a regular file and not a folder, so nothing
    // can be created there.
    if (failure == u"parent is a file") {
        target = file + QStringLiteral("/inside.txt");
    } else if (failure == u"fifo") {
        target = path(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (failure == u"device") {
        target = path(QStringLiteral("null"));
        // Making a device node usually needs privileges. Where it is refused the row is skipped,
        // since there would be no device to save onto.
        if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here");
    }

    Session s;
    openThroughMenu(s, file);
    s.editor(0)->moveCursor(QTextCursor::End);
    // In the form row the letters behind the final "end" are also what keeps the text from
    // converting.
    s.type(QStringLiteral("n"));
    // Past the limit below, as a paste would make it.
    s.editor(0)->insertPlainText(QString(3000, 'n'));
    s.answerer.answer(mrOk);
    if (failure.startsWith(u"limit")) {
        // The limit object lives just for this block, around the Save. The check that it was set
        // matters, because without a limit the save would succeed and the row would test nothing.
        const FileSizeLimit limit(2500);
        QVERIFY(limit.set());
        s.key(Qt::Key_S, Qt::ControlModifier);
    } else if (target == file) {
        s.key(Qt::Key_S, Qt::ControlModifier);
    } else {
        answerSaveAs(s, target, 3);
        s.key(Qt::Key_F12);
    }

    const auto& box = s.answerer.questions().last();
    QCOMPARE(box.title, QStringLiteral("Kalamo"));
    // The text after the colon is the system's message for a write past the limit. The form row
    // has its own message from the parser, so its text is not compared here.
    if (failure.startsWith(u"limit"))
        QCOMPARE(box.text, QStringLiteral("Failed to Save Stream: File too large."));
    else if (!form)
        QCOMPARE(box.text, QStringLiteral("Cannot create file %1.").arg(target));
    QCOMPARE(readFile(file), old);
    // Both names lead to the same data, so the old bytes must be found under either of them.
    if (failure == u"limit, linked")
        QCOMPARE(readFile(path("link.txt")), old);
    // Nothing was left beside the file.
    QStringList expected = {QFileInfo(file).fileName()};
    if (failure == u"limit, linked")
        expected << QStringLiteral("link.txt");
    // The pipe and the device are entries of their own in the folder. The path below notes.txt
    // starts with the file's path and was never created, so it adds no name.
    if (target != file && !target.startsWith(file))
        expected << QFileInfo(target).fileName();
    expected.sort();
    // Hidden is needed to catch a leftover temporary file whose name begins with a dot, and System
    // because QDir leaves pipes and devices out of the list otherwise.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        expected);
    if (failure == u"fifo" || failure == u"device") {
        // Equal names do not prove enough: a save that renamed a new file over the target would
        // leave a regular file called "pipe" or "null".
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QVERIFY(failure == u"fifo" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
    }
    // The page is as it was: its path, its caption and its Modified.
    QCOMPARE(s.page(0)->Hint(), file);
    QCOMPARE(s.page(0)->Caption(), QFileInfo(file).fileName() + QLatin1Char('*'));
    QVERIFY(s.editor(0)->Modified());
}

void SavingTest::pageOpenedDuringSaveAsIsNotWhatIsSaved()
{
    const QString other = path(QStringLiteral("other.txt"));
    QVERIFY(writeFile(other, "other"));
    const QString target = path(QStringLiteral("mine.txt"));
    Session s;
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("mine"));
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        // A second start hands over a file while the dialog is open.
        const ATOM atom = GlobalAddAtomA(QFile::encodeName(other).constData());
        TMessage message {UM_OPENFILE, atom, 0, 0};
        // The message carries the path as an atom, not as text. The atom is deleted right after
        // this call, so the window has to fetch the name while it handles the message and not
        // later.
        s.form->WndProc(message);
        GlobalDeleteAtom(atom);
        auto& save = static_cast<TSaveDialog&>(dialog);
        save.FileName = target;
        save.FilterIndex = 3;
        return true;
    });
    s.key(Qt::Key_F12);
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(readFile(target), QByteArray("mine"));
    QCOMPARE(readFile(other), QByteArray("other"));
    // The new name goes to the page that was saved; the page that came in during the dialog keeps
    // its own caption and path.
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("mine.txt"));
    QCOMPARE(s.page(1)->Caption(), QStringLiteral("other.txt"));
    QCOMPARE(s.page(1)->Hint(), other);
}

QTEST_MAIN(SavingTest)
#include "tst_saving.moc"
