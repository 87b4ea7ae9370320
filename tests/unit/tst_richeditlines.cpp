/*
 * Drives the line store of the rich editor from outside: bytes, files and streams go in through
 * its Load calls, and the result is read back from the document, from the editor's state or from
 * what the Save calls write. The leading bytes decide between formatted and plain text on the way
 * in, and the editor's PlainText switch decides on the way out. Text format, code page and source
 * settings live in the line store between calls, so the tests set them before the load or save
 * that uses them. Tests that need files share one temporary folder.
 */
#include "platform/Exception.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/rtf/RtfWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Turns an expected failure into a value that can be compared. If the action does not throw, the
// fixed text "(no error)" comes back, which fails the comparison and names the reason. Exceptions
// of other types pass through to the test runner.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Opened without text translation, so CR and LF reach the disk as given. WriteOnly empties an
// existing file first, which lets the data rows reuse one name; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives a marker text instead of an empty array, since an empty result is a
// valid outcome for the row that saves an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Compares whole fragments, and a fragment ends where the character format changes. So the text is
// found only if the bold run covers exactly that text: bold spilling over to a neighbouring word
// fails too.
bool hasBoldText(const QTextDocument& d, const QString& text)
{
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == text && it.fragment().charFormat().fontWeight() >= QFont::Bold)
                return true;
        }
    }
    return false;
}

} // namespace

class RichEditLinesTest : public QObject {
    Q_OBJECT

private slots:
    // Points the standard paths at test locations, so that a run leaves the user's own settings
    // and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Called before each test function and each data row, so a folder that could not be created
    // fails there and not in some later file check.
    void init() { QVERIFY(m_dir.isValid()); }
    void rtfContentIsShownFormattedWhateverTheName();
    void plainContentIsPlainWhateverTheName();
    void loadedEditorIsNotModifiedAndHasNothingToUndo();
    void loadCountsLinesAndReportsOneChange();
    void plainTextSavesTheFileBackUnchanged_data();
    void plainTextSavesTheFileBackUnchanged();
    void newPageWritesAnsiWithLf();
    void rtfSaveReadsBack();
    void streamsFromTheCurrentPosition();
    void highlighterRtfOfAUtf8Source();
    void errors();
    void saveKeepsLinkAndPermissions();

private:
    QTemporaryDir m_dir;
};

void RichEditLinesTest::rtfContentIsShownFormattedWhateverTheName()
{
    const QString path = m_dir.filePath(QStringLiteral("looks-plain.txt"));
    // The bold ends with its group and \par separates two paragraphs, so one bold run "strong" and
    // one line end are expected.
    QVERIFY(writeFile(path, "{\\rtf1 normal {\\b strong}\\par next}"));
    TRichEdit editor;
    editor.Lines.LoadFromFile(path);
    QCOMPARE(documentPlainText(*editor.document()), QStringLiteral("normal strong\nnext"));
    QVERIFY(hasBoldText(*editor.document(), QStringLiteral("strong")));
}

void RichEditLinesTest::plainContentIsPlainWhateverTheName()
{
    const QString path = m_dir.filePath(QStringLiteral("not-really.rtf"));
    // The single space before the brace is what makes this plain text: the RTF signature has to
    // stand at the very start. CR LF counts as one line end, hence two blocks.
    QVERIFY(writeFile(path, " {\\rtf1 \\b x}\r\nline two"));
    TRichEdit editor;
    editor.Lines.LoadFromFile(path);
    QCOMPARE(documentPlainText(*editor.document()), QStringLiteral(" {\\rtf1 \\b x}\nline two"));
    QCOMPARE(editor.document()->blockCount(), 2);
    // Plain text takes nothing over from the formatted text before it.
    editor.Lines.LoadFromBytes("{\\rtf1\\b bold}");
    // Puts the cursor behind the bold text, where its current character format is bold. A load
    // that inserted with that format would make the plain text bold.
    editor.moveCursor(QTextCursor::End);
    editor.Lines.LoadFromFile(path);
    QVERIFY(!hasBoldText(*editor.document(), QStringLiteral(" {\\rtf1 \\b x}")));
    // Looks at the first fragment directly, because the check above would also pass if the text
    // had been split into several fragments.
    QCOMPARE(editor.document()->begin().begin().fragment().charFormat().fontWeight(), int(QFont::Normal));
}

void RichEditLinesTest::loadedEditorIsNotModifiedAndHasNothingToUndo()
{
    TRichEdit editor;
    // Makes the document modified and undoable first; otherwise the checks after the load would
    // hold without the load doing anything.
    editor.insertPlainText(QStringLiteral("typed"));
    QVERIFY(editor.Modified());
    QVERIFY(editor.CanUndo());
    // Covers both the plain and the formatted way in. The "!" typed at the end of the first round
    // leaves an undo step that the second load has to clear.
    for (const QByteArray& content : {QByteArray("plain"), QByteArray("{\\rtf1 rich}")}) {
        editor.Lines.LoadFromBytes(content);
        QVERIFY(!editor.Modified());
        QVERIFY(!editor.CanUndo());
        // Undo still works for what the user does next.
        editor.insertPlainText(QStringLiteral("!"));
        QVERIFY(editor.CanUndo());
    }
}

// The reader fills the document piece by piece; the lines are counted, and
// the change reported, once, for the whole of it.
void RichEditLinesTest::loadCountsLinesAndReportsOneChange()
{
    TRichEdit editor;
    int changes = 0;
    QObject::connect(&editor, &TRichEdit::contentChanged, [&] { ++changes; });
    editor.Lines.LoadFromBytes("{\\rtf1 one\\line two\\par {\\b three}\\line four\\line five\\par six}");
    QCOMPARE(changes, 1);
    QVERIFY(!editor.Modified());
    QCOMPARE(editor.LineFromChar(editor.toPlainText().indexOf(QStringLiteral("five"))), 4);
    QCOMPARE(editor.LineIndex(5), editor.toPlainText().indexOf(QStringLiteral("six")));
    // A load that fails reports the emptied document all the same.
    QVERIFY_THROWS_EXCEPTION(
        Exception, editor.Lines.LoadFromBytes("{\\rtf1 " + QByteArray(300000, 'x') + "}"));
    // The failed load adds exactly one report to the one counted above.
    QCOMPARE(changes, 2);
}

void RichEditLinesTest::plainTextSavesTheFileBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("CR LF") << QByteArray("unit A;\r\ninterface\r\n");
    QTest::addRow("LF") << QByteArray("a\nb\n\n");
    QTest::addRow("CR") << QByteArray("a\rb");
    // Three different line ends in one text: no single line-end setting could give these bytes
    // back, so the load has to remember more than one.
    QTest::addRow("mixed") << QByteArray("a\r\nb\nc\rd");
    QTest::addRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf\xc5\xbc\xc3\xb3\xc5\x82w\r\n");
    // The literal is split because "\xfe" followed directly by "a" would be read as one longer hex
    // escape. The length is given because the text contains NULs: 2 bytes of byte order mark and 4
    // characters of 2 bytes make 10.
    QTest::addRow("UTF-16LE") << QByteArray("\xff\xfe"
                                            "a\0\r\0\n\0b\0",
        10);
    QTest::addRow("1252 with bytes that have no character") << QByteArray("\x81\x8d\x8f\x90\x9d \xe9\r\n");
    // Five characters are written out; length 6 takes in the literal's own terminating NUL, so one
    // NUL stands inside the text and one at its end.
    QTest::addRow("tabs, NUL, no-break space") << QByteArray("\ta\0b\xa0", 6);
    QTest::addRow("empty") << QByteArray();
}

void RichEditLinesTest::plainTextSavesTheFileBackUnchanged()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("file.txt"));
    QVERIFY(writeFile(path, bytes));
    TRichEdit editor;
    editor.Lines.LoadFromFile(path);
    // Selects saving as text; with PlainText off the same call writes RTF, as rtfSaveReadsBack
    // shows.
    editor.PlainText = true;
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    editor.Lines.SaveToFile(out);
    QCOMPARE(readFile(out), bytes);
}

void RichEditLinesTest::newPageWritesAnsiWithLf()
{
    TRichEdit editor;
    editor.PlainText = true;
    editor.insertPlainText(QStringLiteral("one\ntwo"));
    // The format is fetched, changed and set back, so that only the code page differs from what a
    // new page has. Fixing it at 1252 makes the expected byte e9 independent of the system's code
    // page.
    TextFormat western = editor.Lines.textFormat();
    western.codePage = 1252;
    editor.Lines.setTextFormat(western);
    QCOMPARE(editor.Lines.SaveToBytes(), QByteArray("one\ntwo"));
    editor.insertPlainText(QStringLiteral(" \u00E9"));
    QCOMPARE(editor.Lines.SaveToBytes(), QByteArray("one\ntwo \xe9"));
    // Text the code page cannot hold: the file becomes UTF-8, nothing is lost.
    editor.insertPlainText(QStringLiteral(" \u4F60"));
    // The whole text is encoded anew, not just the character that did not fit: the é saved as e9 a
    // moment ago is now c3 a9.
    QCOMPARE(editor.Lines.SaveToBytes(), QByteArray("one\ntwo \xc3\xa9 \xe4\xbd\xa0"));
    // The save itself changed the stored format, so later saves of this page start from UTF-8.
    QCOMPARE(editor.Lines.textFormat().encoding, TextEncoding::Utf8);
}

void RichEditLinesTest::rtfSaveReadsBack()
{
    TRichEdit editor;
    editor.Lines.LoadFromBytes("{\\rtf1 a {\\b b} \\u322?\\par c}");
    editor.PlainText = false;
    const QString path = m_dir.filePath(QStringLiteral("saved.rtf"));
    editor.Lines.SaveToFile(path);
    QVERIFY(readFile(path).startsWith("{\\rtf1"));
    TRichEdit again;
    again.Lines.LoadFromFile(path);
    QCOMPARE(documentPlainText(*again.document()), QStringLiteral("a b \u0142\nc"));
    QVERIFY(hasBoldText(*again.document(), QStringLiteral("b")));
    // As plain text the formatting is gone.
    editor.PlainText = true;
    // Encoding and line end are set explicitly, as this content came from RTF and not from a text
    // file whose form could be reused. The paragraph break then becomes CR LF, and no line end is
    // added after "c".
    TextFormat format = editor.Lines.textFormat();
    format.encoding = TextEncoding::Utf8;
    format.lineEnd = LineEnd::CrLf;
    editor.Lines.setTextFormat(format);
    QCOMPARE(editor.Lines.SaveToBytes(), QByteArray("a b \xc5\x82\r\nc"));
}

void RichEditLinesTest::streamsFromTheCurrentPosition()
{
    QByteArray data("skip{\\rtf1 tail}");
    QBuffer in(&data);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // Position 4 is just behind "skip". A load that went back to the start would find no RTF
    // signature there and show the markup as plain text.
    in.seek(4);
    TRichEdit editor;
    editor.Lines.LoadFromStream(in);
    QCOMPARE(documentPlainText(*editor.document()), QStringLiteral("tail"));

    QByteArray target("head:");
    QBuffer out(&target);
    QVERIFY(out.open(QIODevice::ReadWrite));
    // Position 5 is just behind "head:". The save has to write from there and leave the five bytes
    // before it alone.
    out.seek(5);
    editor.PlainText = true;
    editor.Lines.SaveToStream(out);
    QCOMPARE(target, QByteArray("head:tail"));
}

void RichEditLinesTest::highlighterRtfOfAUtf8Source()
{
    // The highlighter passes source bytes through raw, one token per byte.
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}"
          "{\\colortbl\\red0\\green0\\blue0;}\\pard\\plain\\f0\\fs20 "
          "\\cf0 \xef\\cf0\\cf0 \xbb\\cf0\\cf0 \xbf\\cf0\\cf0 \xc5\\cf0\\cf0 \xbc\\cf0 x\r\n\\par "
          "\r\n\\par }{\r";
    TRichEdit editor;
    // Has to be set before the load. The bytes c5 and bc stand in separate tokens, and must be
    // joined across the \cf0 words between them and decoded as UTF-8 to give the one character
    // U+017C.
    editor.Lines.setRtfCodePage(65001);
    editor.Lines.LoadFromBytes(rtf);
    // The byte order mark is not part of the text, only remembered in the format. Two \par words
    // give one line end, because the last one closes the final paragraph without opening another.
    QCOMPARE(documentPlainText(*editor.document()), QStringLiteral("\u017Cx\n"));
    QVERIFY(editor.Lines.textFormat().bom);
    editor.PlainText = true;
    QCOMPARE(editor.Lines.SaveToBytes(), QByteArray("\xef\xbb\xbf\xc5\xbcx\r\n"));

    // Told the source, the page takes its encoding and form from it.
    const QByteArray source = "\xef\xbb\xbf\xc5\xbcx\r\n";
    TRichEdit page;
    // Takes the place of setting the code page by hand: the byte order mark in the source leads to
    // 65001.
    page.Lines.setRtfSource(source);
    QCOMPARE(page.Lines.rtfCodePage(), 65001);
    page.Lines.LoadFromBytes(rtf);
    QCOMPARE(documentPlainText(*page.document()), QStringLiteral("\u017Cx\n"));
    page.PlainText = true;
    QCOMPARE(page.Lines.SaveToBytes(), source);
    // An ANSI source: its bytes are read, and written, in the ANSI code page.
    TRichEdit ansi;
    // Here e9 is followed by CR, which is not valid UTF-8, and there is no byte order mark, so the
    // source counts as ANSI.
    ansi.Lines.setRtfSource("caf\xe9\r\n");
    QCOMPARE(ansi.Lines.rtfCodePage(), systemAnsiCodePage());
    ansi.Lines.LoadFromBytes("{\\rtf1\\ansi caf\xe9\r\n\\par \r\n\\par }{\r");
    ansi.PlainText = true;
    QCOMPARE(ansi.Lines.textFormat().encoding, TextEncoding::CodePage);
    QCOMPARE(ansi.Lines.SaveToBytes(), QByteArray("caf\xe9\r\n"));
}

void RichEditLinesTest::errors()
{
    TRichEdit editor;
    const QString missing = m_dir.filePath(QStringLiteral("missing.txt"));
    QCOMPARE(messageOf([&] { editor.Lines.LoadFromFile(missing); }),
        QStringLiteral("Cannot open file ") + missing);
    // A folder exists but cannot be read as a file, and gives the same message as a missing file.
    QCOMPARE(messageOf([&] { editor.Lines.LoadFromFile(m_dir.path()); }),
        QStringLiteral("Cannot open file ") + m_dir.path());
    // Saving does not create missing folders on the way.
    const QString noFolder = m_dir.filePath(QStringLiteral("no/such/folder.txt"));
    QCOMPARE(messageOf([&] { editor.Lines.SaveToFile(noFolder); }),
        QStringLiteral("Cannot create file ") + noFolder);
    QCOMPARE(messageOf([&] { editor.Lines.SaveToFile(m_dir.path()); }),
        QStringLiteral("Cannot create file ") + m_dir.path());

    QByteArray bytes("x");
    QBuffer readOnly(&bytes);
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QCOMPARE(
        messageOf([&] { editor.Lines.SaveToStream(readOnly); }), QStringLiteral("Failed to Save Stream"));
    QBuffer writeOnly(&bytes);
    QVERIFY(writeOnly.open(QIODevice::WriteOnly));
    QCOMPARE(
        messageOf([&] { editor.Lines.LoadFromStream(writeOnly); }), QStringLiteral("Failed to Load Stream"));
    // Never opened, so it can be neither read nor written; the message is the one for a stream of
    // the wrong direction.
    QBuffer closed(&bytes);
    QCOMPARE(
        messageOf([&] { editor.Lines.LoadFromStream(closed); }), QStringLiteral("Failed to Load Stream"));
}

void RichEditLinesTest::saveKeepsLinkAndPermissions()
{
    const QString target = m_dir.filePath(QStringLiteral("target.txt"));
    const QString link = m_dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(target, link));
    TRichEdit editor;
    editor.Lines.LoadFromFile(link);
    // After a load the cursor is at the start, so the typed text comes before the old: "new old".
    editor.insertPlainText(QStringLiteral("new "));
    editor.PlainText = true;
    editor.Lines.SaveToFile(link);
    // The link must still be a link and the text must be in its target. Replacing the file under
    // the name given would break both.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new old"));
    // permissions() also reports flags for the current user, which depend on who runs the test.
    // The mask keeps the nine bits for owner, group and others.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(target) & mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// The editor is a widget, so a full application object is needed here, not the guiless main.
QTEST_MAIN(RichEditLinesTest)
#include "tst_richeditlines.moc"
