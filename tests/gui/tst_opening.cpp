// Opening documents offscreen, through File > Open and the other roads into
// OpenFile: the loader a path's extension picks, the page an open leaves,
// each loader's errors, missing files, files too large to open, and names
// that are not UTF-8.

#include "support/Documents.h"

#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/TStatusBar.h"
#include "platform/dialogs/TFont.h"
#include "platform/forms/FormConversion.h"
#include "platform/richedit/TextLimits.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QCursor>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using formdriver::Session;
using namespace documents;

namespace {

// The byte 0xE9 stands alone here, which is not valid UTF-8, so the text comes out right only if
// it is decoded by the ANSI code page. It also has CRLF line ends and a reserved word to colour.
const QByteArray pascalSource = "unit A;\r\n{ caf\xe9 }\r\ninterface\r\nend.\r\n";

// A form in its readable text shape. ObjectTextToResource turns it into the binary shape that the
// form loader reads; given as it stands, it is refused.
const QByteArray formText = "object Form1: TForm1\r\n  Caption = 'One'\r\nend\r\n";

// The closing part of the form loader's box, kept apart so that the tests can cut it off and
// compare the reason alone.
const QString formBoxEnd = QStringLiteral("\r\n\r\nThis usually means that the Delphi file you are\r\n "
                                          "attempting to open is not a valid Form File (DFM).");

QString textOf(const TRichEdit* editor)
{
    return documentPlainText(*editor->document());
}

// Bold as the page shows it (a Pascal page's colours are given to its
// lines as they are laid out).
bool hasBoldRun(const TRichEdit* editor)
{
    // The document is handed over as a unique_ptr and lives only as long as this function, so
    // nothing taken from it may be returned.
    const std::unique_ptr<QTextDocument> shown = editor->shownDocument();
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of characters with one format, so a single bold word is enough to be
        // found.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                return true;
        }
    }
    return false;
}

// The names in a folder as the bytes they are; QDir drops those that are not
// UTF-8.
QList<QByteArray> rawNamesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            // Copied at once, because the next readdir call may overwrite the entry.
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    return names;
}

QString shown(const QString& path)
{
    return displayPath(path, systemAnsiCodePage());
}

} // namespace

class OpeningTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. Test mode moves the standard locations to folders of their
    // own, so the user's settings and files stay out of it.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installScheme();
    }
    void init()
    {
        // Runs before each test and each data row. Assigning the new folder deletes the previous
        // one with its files, so no row sees what another wrote.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void extensionChoosesTheLoader_data();
    void extensionChoosesTheLoader();
    void samePathTwiceGivesOnePage();
    void cancelledOpenMakesNoPageButUpdatesTheMenus();
    void contentDecidesBetweenRtfAndPlainText();
    void formFileThatDoesNotConvert_data();
    void formFileThatDoesNotConvert();
    void pascalSourceTheHighlighterRefusesIsShownUncoloured();
    void missingFilesAreEachNamed();
    void fileTooLargeToOpen_data();
    void fileTooLargeToOpen();
    void fileAtTheTextLimitsOpens_data();
    void fileAtTheTextLimitsOpens();
    void filePastTheTextLimitsIsRefused_data();
    void filePastTheTextLimitsIsRefused();
    void nameThatIsNotUtf8();

private:
    // Only builds the path; the file has to be written separately.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void OpeningTest::extensionChoosesTheLoader_data()
{
    // The rows show that case does not matter (.PaS) and that only the last extension counts:
    // notes.pas.bak opens as text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("loader");
    QTest::addRow("Unit1.PaS") << "Unit1.PaS"
                               << "pascal";
    QTest::addRow("old.rw") << "old.rw"
                            << "pascal";
    QTest::addRow("backup.~pa") << "backup.~pa"
                                << "pascal";
    QTest::addRow("notes.pas.bak") << "notes.pas.bak"
                                   << "text";
    // A "." in a folder's name is no extension of the file's.
    QTest::addRow("dir.pas/readme") << "dir.pas/readme"
                                    << "text";
    QTest::addRow("Form1.~DF") << "Form1.~DF"
                               << "form";
}

void OpeningTest::extensionChoosesTheLoader()
{
    QFETCH(QString, name);
    QFETCH(QString, loader);
    // Made for the dir.pas/readme row, since writing the file there needs the folder to exist.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dir.pas")));
    const QString file = path(name);
    // Pascal and text rows get the same bytes, so a difference in colouring can come only from the
    // name.
    QVERIFY(writeFile(file, loader == u"form" ? ObjectTextToResource(formText) : pascalSource));

    Session s;
    QVERIFY(s.active());
    openThroughMenu(s, file);
    QCOMPARE(s.pageCount(), 1);
    TTabSheet* page = s.form->PageControl1->ActivePage();
    QCOMPARE(page, s.page(0));
    // Takes what follows the last slash. Without one lastIndexOf gives -1, and mid(0) keeps the
    // whole name.
    QCOMPARE(page->Caption(), name.mid(name.lastIndexOf('/') + 1));
    QCOMPARE(page->Hint(), file);
    TRichEdit* editor = s.editor(0);
    QVERIFY(!editor->Modified());
    QCOMPARE(QApplication::focusWidget(), editor);
    QVERIFY(s.form->isActiveWindow());
    // No override cursor may be left over once the file is open.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(s.form->mmSaveAs->Enabled());

    if (loader == u"form") {
        // The expected text is made by the same round trip through the binary form; the check
        // below makes sure it is real form text, so that two empty strings cannot pass as equal.
        const QByteArray text = ObjectResourceToText(ObjectTextToResource(formText));
        QVERIFY(text.startsWith("object Form1: TForm1"));
        QCOMPARE(textOf(editor), decodeText(text, systemAnsiCodePage()).text);
    } else {
        QCOMPARE(textOf(editor), decodeText(pascalSource, systemAnsiCodePage()).text);
        // Only the Pascal loader colours: "unit" is a reserved word.
        QCOMPARE(hasBoldRun(editor), loader == u"pascal");
    }

    // The events are bound: typing marks the page.
    s.type(QStringLiteral("x"));
    QCOMPARE(page->Caption(), name.mid(name.lastIndexOf('/') + 1) + QLatin1Char('*'));
}

void OpeningTest::samePathTwiceGivesOnePage()
{
    // A second page would save over the first one's edits: the page that
    // shows the file comes to the front instead.
    const QString file = path(QStringLiteral("Unit1.pas"));
    QVERIFY(writeFile(file, pascalSource));
    Session s;
    openThroughMenu(s, file);
    s.type(QStringLiteral("edited "));
    s.key(Qt::Key_N, Qt::ControlModifier);
    openThroughMenu(s, file);
    // The edited page and the untitled one, not 3: opening the path again adds no page and does
    // not reload the text, so "edited " is still there.
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(s.form->PageControl1->ActivePage(), s.page(0));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("Unit1.pas*"));
    QVERIFY(s.editor(0)->toPlainText().startsWith(QStringLiteral("edited ")));
    // The dialog offers the last name again.
    QCOMPARE(s.form->OpenDialog1->FileName, file);
}

void OpeningTest::cancelledOpenMakesNoPageButUpdatesTheMenus()
{
    Session s;
    // Enabled by hand although there is no page. Only a menu update during the cancelled open can
    // turn it off again.
    s.form->mmSaveAs->setEnabled(true);
    cancelNextDialog(s);
    s.key(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(s.pageCount(), 0);
    QVERIFY(!s.form->mmSaveAs->Enabled());
    // The dialog itself is recorded as a question. Where the other tests expect 2, the first is
    // the Open dialog and the second an error box.
    QCOMPARE(s.answerer.questions().size(), 1);
    QCOMPARE(s.answerer.questions()[0].kind, QStringLiteral("TOpenDialog"));
}

void OpeningTest::contentDecidesBetweenRtfAndPlainText()
{
    const QString rtfInTxt = path(QStringLiteral("letter.txt"));
    QVERIFY(writeFile(rtfInTxt, "{\\rtf1\\ansi {\\b Bold} plain\\par}"));
    const QString plainInRtf = path(QStringLiteral("plain.rtf"));
    // Begins with a brace like RTF, but without the \rtf that must follow it.
    const QByteArray plain = "{not rtf}\n\\b no\n";
    QVERIFY(writeFile(plainInRtf, plain));

    Session s;
    openThroughMenu(s, rtfInTxt);
    openThroughMenu(s, plainInRtf);
    QCOMPARE(s.pageCount(), 2);
    // The closing \par ends the paragraph and leaves no empty line after it.
    QCOMPARE(textOf(s.editor(0)), QStringLiteral("Bold plain"));
    QVERIFY(hasBoldRun(s.editor(0)));
    QCOMPARE(textOf(s.editor(1)), QString::fromLatin1(plain));
    QVERIFY(!hasBoldRun(s.editor(1)));
}

void OpeningTest::formFileThatDoesNotConvert_data()
{
    // Three ways to fail: readable text instead of a binary form, a few bytes and then nothing,
    // and a valid stream with its last 9 bytes cut off.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // empty: any message of the reader
    QTest::addRow("text form") << formText << "Invalid stream format";
    // The length is given because the last byte is zero, where a plain C string would end.
    QTest::addRow("header only") << QByteArray("\xff\x0a\x00", 3) << "Invalid stream format";
    QTest::addRow("stream cut short") << ObjectTextToResource(formText).chopped(9) << "";
}

void OpeningTest::formFileThatDoesNotConvert()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("Form1.dfm"));
    QVERIFY(writeFile(file, content));

    Session s;
    s.answerer.answer(mrOk);
    openThroughMenu(s, file);
    // The loader's own box, and no error beyond it.
    QCOMPARE(s.answerer.questions().size(), 2);
    const auto& box = s.answerer.questions()[1];
    QCOMPARE(box.kind, QStringLiteral("Error"));
    QCOMPARE(box.buttons, TMsgDlgButtons {mbOK});
    const QString prefix = QStringLiteral("An error occured during syntax highlighting: ");
    QVERIFY2(box.text.startsWith(prefix) && box.text.endsWith(formBoxEnd), qPrintable(box.text));
    // What is left between the fixed opening and closing parts is the reader's own reason.
    const QString reported = box.text.mid(prefix.size()).chopped(formBoxEnd.size());
    if (message.isEmpty())
        QVERIFY(!reported.isEmpty());
    else
        QCOMPARE(reported, message);

    // An empty page stays, finished like any other.
    QCOMPARE(s.pageCount(), 1);
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("Form1.dfm"));
    QVERIFY(s.editor(0)->document()->isEmpty());
    QVERIFY(!s.editor(0)->Modified());
    // This state makes Save ask for a name although the page carries the file's caption; the steps
    // below follow it to the Save dialog and back to the untouched bytes.
    QVERIFY(DocumentPage::of(s.page(0))->loadFailed());
    s.type(QStringLiteral("object X: TX"));
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("Form1.dfm*"));
    // Save never writes over the file it could not read: it asks for a name.
    cancelNextDialog(s);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
    QCOMPARE(readFile(file), content);
}

void OpeningTest::pascalSourceTheHighlighterRefusesIsShownUncoloured()
{
    // A string broken across a line is common in real code.
    const QByteArray source = "unit B;\r\nconst S = 'broken\r\n  across';\r\nend.\r\n";
    const QString file = path(QStringLiteral("B.pas"));
    QVERIFY(writeFile(file, source));

    Session s;
    s.answerer.answer(mrOk);
    openThroughMenu(s, file);
    QCOMPARE(s.answerer.questions().size(), 2);
    QCOMPARE(s.answerer.questions()[1].title, QStringLiteral("Kalamo"));
    QCOMPARE(s.answerer.questions()[1].text, QStringLiteral("Error opening %1 - Invalid string.").arg(file));

    QCOMPARE(s.pageCount(), 1);
    TRichEdit* editor = s.editor(0);
    QCOMPARE(textOf(editor), decodeText(source, systemAnsiCodePage()).text);
    // Not even "unit" is bold: colouring is dropped for the whole page, not just from the broken
    // string on.
    QVERIFY(!hasBoldRun(editor));
    QVERIFY(!editor->Modified());
    QCOMPARE(QApplication::focusWidget(), editor);
    // The page shows the whole file, so it saves there without asking, and
    // as it was read.
    s.type(QStringLiteral("x"));
    s.key(Qt::Key_Backspace);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.page(0)->Caption(), QStringLiteral("B.pas"));
    // Compared byte for byte, so the CRLF line ends have to survive loading and saving.
    QCOMPARE(readFile(file), source);
}

void OpeningTest::missingFilesAreEachNamed()
{
    const QString first = path(QStringLiteral("gone.pas"));
    const QString second = path(QStringLiteral("also gone.txt"));
    const QString fifo = path(QStringLiteral("pipe.pas"));
    // A named pipe exists but is no regular file, and opening one for reading would wait until
    // something writes to it. It must be reported like a missing file, as must the folder in the
    // list below.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    Session s;
    // As several hand-overs would, before the event loop comes round.
    for (const QString& missing : {first, second, fifo, m_dir->path()})
        s.form->OpenFile(missing);
    QCOMPARE(s.pageCount(), 0);
    // No box yet: the errors are held back until the event loop runs, so that four opens in a row
    // do not stop at the first.
    QCOMPARE(s.answerer.questions().size(), 0);
    for (int i = 0; i < 4; ++i)
        s.answerer.answer(mrOk);
    // Runs the event loop until all four boxes have come. The comparison after it also fixes their
    // order, which is the order of the calls.
    QTRY_COMPARE(s.answerer.questions().size(), 4);
    QStringList texts;
    for (const auto& box : s.answerer.questions()) {
        QCOMPARE(box.kind, QStringLiteral("Error"));
        texts << box.text;
    }
    QCOMPARE(texts,
        QStringList({QStringLiteral("Zbiór '%1' nie istnieje").arg(first),
            QStringLiteral("Zbiór '%1' nie istnieje").arg(second),
            QStringLiteral("Zbiór '%1' nie istnieje").arg(fifo),
            QStringLiteral("Zbiór '%1' nie istnieje").arg(m_dir->path())}));
}

void OpeningTest::fileTooLargeToOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("text file") << "huge.txt";
    QTest::addRow("Pascal source") << "huge.pas";
    QTest::addRow("form file") << "huge.dfm";
}

void OpeningTest::fileTooLargeToOpen()
{
    QFETCH(QString, name);
    // Sparse: nothing is written, and nothing may be read.
    const QString file = path(name);
    QVERIFY(writeFile(file, "x"));
    // Stretches the existing file to 3 GiB, or 3221225472 bytes, without writing them. The cast
    // comes before the shift because 3 << 30 does not fit in a 32-bit int.
    QCOMPARE(::truncate(QFile::encodeName(file).constData(), off_t(3) << 30), 0);

    Session s;
    s.answerer.answer(mrOk);
    openThroughMenu(s, file);
    QCOMPARE(s.answerer.questions().size(), 2);
    const QString text = s.answerer.questions()[1].text;
    // The form loader reports through its own box, with its usual ending and no path; the other
    // two share the general message that names the file.
    if (name.endsWith(u".dfm"))
        QCOMPARE(text,
            QStringLiteral("An error occured during syntax highlighting: the file is too large to open")
                + formBoxEnd);
    else
        QCOMPARE(text, QStringLiteral("Error opening %1 - the file is too large to open.").arg(file));
    QCOMPARE(s.pageCount(), 1);
    QVERIFY(DocumentPage::of(s.page(0))->loadFailed());
    cancelNextDialog(s);
    s.form->pmaSave->action()->trigger();
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
}

namespace {

// Lines of the default font, and of a highlighted source (Courier New
// 10 pt), as high as the layout makes them.
int linesOfHeight(const QFont& font)
{
    return int(TextLimits::maxDocumentHeight / std::ceil(QFontMetricsF(font).lineSpacing()));
}

QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray bytes;
    // Sized once beforehand, since the tests join hundreds of thousands of small pieces.
    bytes.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

QByteArray longLine(int length)
{
    return QByteArray(length, 'a');
}

// The long line is the second in each test file, after a short "x", and one character over the
// limit: 250000 + 1.
const QString lineTooLong = QStringLiteral("line 2 of the file is 250001 characters long, longer than the "
                                           "250000 characters a line may have");

} // namespace

void OpeningTest::fileAtTheTextLimitsOpens_data()
{
    // One line fewer than fits, so the row for the most lines stays just inside the height limit.
    const int lines = linesOfHeight(TFont().toQFont()) - 1;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("paragraphs");
    // Exactly at the limit, which still has to open; with "x" before and "y" after it the file has
    // 3 paragraphs.
    const QByteArray line = longLine(TextLimits::maxParagraphLength);
    QTest::addRow("longest line, text") << "long.txt"
                                        << "x\r\n" + line + "\r\ny" << 3;
    QTest::addRow("longest line, Pascal") << "long.pas"
                                          << "x\r\n" + line + "\r\ny" << 3;
    QTest::addRow("longest paragraph, RTF") << "long.rtf"
                                            << "{\\rtf1 x\\par " + line + "\\par y}" << 3;
    // There is no line break after the last "a": lines - 1 pieces and that "a" make exactly that
    // many paragraphs.
    QTest::addRow("most lines, text") << "many.txt" << repeated("a\n", lines - 1) + "a" << lines;
    // A text page lays out only the lines it shows, and has no bound on
    // its height; past the rich view's it opens all the same.
    QTest::addRow("past the rich view's height, text")
        << "many.txt" << repeated("a\r\n", 2 * lines) + "a" << 2 * lines + 1;
    QTest::addRow("past the rich view's height, Pascal")
        << "many.pas" << repeated("a;\r\n", 2 * lines) + "a;" << 2 * lines + 1;
}

void OpeningTest::fileAtTheTextLimitsOpens()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, paragraphs);
    const QString file = path(name);
    QVERIFY(writeFile(file, bytes));

    Session s;
    openThroughMenu(s, file);
    // Only the Open dialog was asked, so no error box came up.
    QCOMPARE(s.answerer.questions().size(), 1);
    QCOMPARE(s.pageCount(), 1);
    QVERIFY(DocumentPage::of(s.page(0))->hasOwnFile());
    QCOMPARE(s.editor(0)->document()->blockCount(), paragraphs);
}

void OpeningTest::filePastTheTextLimitsIsRefused_data()
{
    const int plainLines = linesOfHeight(TFont().toQFont()) + 1;
    const int breaksPerParagraph = 99;
    // Each paragraph holds 99 breaks and so 100 lines. For 375001 lines this gives 375001 / 100 +
    // 1 = 3751 paragraphs, or 375100 lines; adding 1 makes up for the division rounding down. The
    // paragraphs alone would fit easily, so the height has to be reckoned by lines.
    const int paragraphs = plainLines / (breaksPerParagraph + 1) + 1;
    const QByteArray line = longLine(TextLimits::maxParagraphLength + 1);
    // Part of a regular expression: the height in pixels depends on the font installed, so any
    // number is accepted there, while the count of lines must be exact.
    auto tooMany = [](int lines) {
        return QStringLiteral("the file's %1 lines would be \\d+ pixels high in their font, higher than the "
                              "6000000 pixels a document may be")
            .arg(lines);
    };
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addRow("line too long, text") << "long.txt"
                                         << "x\n" + line << lineTooLong;
    QTest::addRow("line too long, Pascal") << "long.pas"
                                           << "x\r\n" + line + "\r\n"
                                           << lineTooLong;
    QTest::addRow("paragraph too long, RTF") << "long.rtf"
                                             << "{\\rtf1 x\\par " + line + "}" << lineTooLong;
    QTest::addRow("paragraph too long, RTF in a .txt") << "long.txt"
                                                       << "{\\rtf1 x\\par " + line + "}" << lineTooLong;
    QTest::addRow("too many line breaks, RTF")
        << "many.rtf"
        << "{\\rtf1 " + repeated(repeated("a\\line ", breaksPerParagraph) + "a\\par ", paragraphs) + "}"
        << tooMany(paragraphs * (breaksPerParagraph + 1));
}

void OpeningTest::filePastTheTextLimitsIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString file = path(name);
    QVERIFY(writeFile(file, bytes));
    const QString small = path(QStringLiteral("small.txt"));
    QVERIFY(writeFile(small, "small\n"));

    Session s;
    s.answerer.answer(mrOk);
    openThroughMenu(s, file);
    QCOMPARE(s.answerer.questions().size(), 2);
    const auto& box = s.answerer.questions()[1];
    // The path is escaped because it is matched literally, whereas the reason is used as the
    // pattern it is.
    const QString expected = QRegularExpression::escape(QStringLiteral("Error opening %1 - ").arg(file))
        + reason + QStringLiteral("\\.");
    // Anchored at both ends, so extra text before or after the message fails too.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected)).match(box.text).hasMatch(),
        qPrintable(box.text));
    // Left as every failed load is: an empty page that does not claim the
    // file, so that Save asks for a name rather than emptying the file.
    QCOMPARE(s.pageCount(), 1);
    QVERIFY(DocumentPage::of(s.page(0))->loadFailed());
    QCOMPARE(textOf(s.editor(0)), QString());
    // An empty document still has one block, so 1 here means that nothing of the refused text was
    // left behind.
    QCOMPARE(s.editor(0)->document()->blockCount(), 1);
    cancelNextDialog(s);
    s.form->pmaSave->action()->trigger();
    QCOMPARE(s.answerer.questions().last().kind, QStringLiteral("TSaveDialog"));
    QCOMPARE(readFile(file), bytes);
    // And the window goes on working.
    openThroughMenu(s, small);
    QCOMPARE(s.pageCount(), 2);
    QCOMPARE(textOf(s.editor(1)), QStringLiteral("small\n"));
    QVERIFY(s.answerer.unanswered().isEmpty());
}

void OpeningTest::nameThatIsNotUtf8()
{
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // 0xE9 followed by a full stop is not a valid UTF-8 sequence, though it is a legal file name
    // on Linux.
    const QByteArray bytes = folder + "/caf\xe9.pas";
    // Made with the system call so that the name reaches the disk as these exact bytes, with no
    // conversion from a QString.
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(
        ::write(fd, pascalSource.constData(), size_t(pascalSource.size())), ssize_t(pascalSource.size()));
    ::close(fd);
    // The stray byte is carried in the QString as a lone surrogate, 0xDC00 + 0xE9 = 0xDCE9, from
    // which the original byte can be had again.
    const QString file = pathFromBytes(bytes);

    Session s;
    s.form->OpenFile(file);
    QCOMPARE(s.pageCount(), 1);
    // The hint keeps the path in the form that leads back to the file; only the caption is made
    // readable.
    QCOMPARE(s.page(0)->Hint(), file);
    QCOMPARE(s.page(0)->Caption(), shown(QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".pas")));
    QVERIFY(!s.page(0)->Caption().contains(QChar(0xDCE9)));
    QCOMPARE(textOf(s.editor(0)), decodeText(pascalSource, systemAnsiCodePage()).text);
    // The status bar shows the page's path as readably as its tab.
    QCursor::setPos(s.editor(0)->viewport()->mapToGlobal(s.editor(0)->viewport()->rect().center()));
    Application.Idle();
    QCOMPARE(s.form->StatusBar->PanelText(6), displayPath(file, systemAnsiCodePage()));

    // Saved to the same bytes, and no other name appears beside it.
    s.type(QStringLiteral("{x}"));
    s.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(s.page(0)->Caption(), shown(fileNameOf(file)));
    QFile saved;
    // Read back through a descriptor opened by the raw name; AutoCloseHandle makes the QFile close
    // it.
    const int in = ::open(bytes.constData(), O_RDONLY);
    QVERIFY(in >= 0);
    QVERIFY(saved.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // The typed text stands in front, and the rest, the 0xE9 in the comment included, is byte for
    // byte what was read.
    QCOMPARE(saved.readAll(), "{x}" + pascalSource);
    // A single entry shows that saving left no temporary file and no copy under a converted name.
    QCOMPARE(rawNamesIn(folder), QList<QByteArray> {"caf\xe9.pas"});
    // QDir cannot see the name, nor remove it.
    QCOMPARE(::unlink(bytes.constData()), 0);
}

QTEST_MAIN(OpeningTest)
#include "tst_opening.moc"
