// Pascal pages on the code view: every character is shown, read back
// (the Font dialog's attributes), saved as RTF and copied in the format
// that the RTF reader makes of the converter's output for the source, as
// when the converter's RTF was the page's document.

#include "support/Documents.h"
#include "support/FormDriver.h"
#include "support/PascalReference.h"

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/richedit/CodeViewAccessible.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PascalSources.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <unistd.h>

class PascalViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        documents::installScheme();
    }
    void everyCharacterAsTheReaderMakesIt_data();
    void everyCharacterAsTheReaderMakesIt();
    void realSourcesAsTheReaderMakesThem();
    void copyCarriesTheShownFormats();
    void colouringIsNoEdit();
    void fontGivenToASelectionAsBefore();
    void screenReaderReadsTheShownAttributes_data() { everyCharacterAsTheReaderMakesIt_data(); }
    void screenReaderReadsTheShownAttributes();

private:
    QTemporaryDir m_dir;
};

using pascalreference::firstDifference;
using pascalreference::readersDocument;

void PascalViewTest::everyCharacterAsTheReaderMakesIt_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addRow("a unit") << QByteArray(
        "unit A;\r\n\r\ninterface\r\n\r\nuses SysUtils;\r\n\r\nimplementation\r\n"
        "begin\r\n  WriteLn('it''s', 42, $1F, #13);\r\nend.\r\n");
    QTest::addRow("a brace comment over lines") << QByteArray("a := 1; { open\n still\n closed } b := 2;\n");
    QTest::addRow("a paren comment over lines") << QByteArray("(* one\n\n two *) x\n(**)y\n");
    QTest::addRow("a line comment") << QByteArray("x := 1; // to the end { not open\ny := 2;\n");
    QTest::addRow("a property clause over lines")
        << QByteArray("type T = class\n  property P: Integer\n    read FP write FP default 0;\n"
                      "  procedure read; message 1;\nend;\n");
    QTest::addRow("a directive as the text's first word") << QByteArray("read write\nindex\n");
    QTest::addRow("tabs, blanks and empty lines") << QByteArray("\t\tx\n\n   \n\ty;\n");
    QTest::addRow("no line end at the end") << QByteArray("begin end.");
    QTest::addRow("UTF-8") << QByteArray("s := 'za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87'; { \xc5\x82 }\n");
    QTest::addRow("ANSI bytes") << QByteArray("s := 'caf\xe9'; { \xb9 }\n");
    QTest::addRow("an empty source") << QByteArray();
    QTest::addRow("mixed line ends") << QByteArray("a; // x\r\nb; { y\nc; } d\r\n{\r\n}\n's';\r\n");
}

// Each source opened as a page: the page shows, and saves as RTF, what
// the page of the converter's RTF did.
void PascalViewTest::everyCharacterAsTheReaderMakesIt()
{
    QFETCH(QByteArray, source);
    const QString file = m_dir.filePath(QStringLiteral("fixture.pas"));
    QVERIFY(documents::writeFile(file, source));
    formdriver::Session s;
    documents::openThroughMenu(s, file);
    QCOMPARE(s.answerer.questions().size(), 1);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    const auto reader = readersDocument(file, editor->document()->defaultFont());
    const auto shown = editor->shownDocument();
    const QString difference = firstDifference(*shown, *reader);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The attributes the Font dialog starts from, character by character
    // (where a line starts at a line break, a position reads the break's).
    const QString text = editor->document()->toRawText();
    for (int i = 0; i <= editor->GetTextLen(); ++i) {
        if (i > 0 && text[i - 1] == QChar::LineSeparator)
            continue;
        QTextCursor at(editor->document());
        at.setPosition(i);
        QTextCursor there(reader.get());
        there.setPosition(i);
        QVERIFY2(editor->shownCharFormat(at) == there.charFormat(), qPrintable(QString::number(i)));
    }
    // Saved as RTF, the same bytes; the lesser line ends of a mixed source
    // are line breaks there, written as such.
    if (text == reader->toRawText()) {
        editor->PlainText = false;
        QCOMPARE(
            editor->Lines.SaveToBytes(), RtfWriter::write(*reader, RtfWriteOptions {systemAnsiCodePage()}));
    }
}

void PascalViewTest::realSourcesAsTheReaderMakesThem()
{
    if (!QFileInfo(PascalSources::SourceTree).isDir())
        QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
#ifdef KALAMO_UNDER_SANITIZER
    const QStringList files = PascalSources::sample(PascalSources::all(), 600);
#else
    const QStringList files = PascalSources::sample(PascalSources::all(), 60);
#endif
    QVERIFY(!files.isEmpty());
    const QString link = m_dir.filePath(QStringLiteral("source.pas"));
    ScriptedAnswerer answerer;
    ScopedDialogAnswerer installed(&answerer);
    TKalamoForm form;
    int compared = 0;
    for (const QString& file : files) {
        QFile::remove(link);
        QVERIFY(QFile::link(file, link));
        try {
            form.OpenFile(link);
        } catch (const Exception& error) {
            // Shown uncoloured, as before.
            QCOMPARE(error.message(), QStringLiteral("Invalid string"));
            delete form.PageControl1->Pages(0);
            continue;
        }
        auto* editor = qobject_cast<TRichEdit*>(form.PageControl1->Pages(0)->Controls(0));
        const auto reader = readersDocument(file, editor->document()->defaultFont());
        const QString difference = firstDifference(*editor->shownDocument(), *reader);
        QVERIFY2(difference.isEmpty(), qPrintable(file + QStringLiteral(": ") + difference));
        ++compared;
        delete form.PageControl1->Pages(0);
    }
    QVERIFY(compared > files.size() * 9 / 10);
    qInfo("%d sources compared", compared);
}

// A copied selection carries its colours, as a copy from the converter's
// RTF did.
void PascalViewTest::copyCarriesTheShownFormats()
{
    const QByteArray source("begin { note }\n  x := 'text';\nend.\n");
    const QString file = m_dir.filePath(QStringLiteral("copy.pas"));
    QVERIFY(documents::writeFile(file, source));
    formdriver::Session s;
    documents::openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    editor->setSelStart(6);
    editor->setSelLength(20);
    editor->CopyToClipboard();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied && copied->hasHtml());
    QTextDocument pasted;
    QTextCursor(&pasted).insertFragment(QTextDocumentFragment::fromHtml(copied->html()));

    const auto reader = readersDocument(file, editor->document()->defaultFont());
    QTextCursor selected(reader.get());
    selected.setPosition(6);
    selected.setPosition(26, QTextCursor::KeepAnchor);
    QTextDocument expected;
    QTextCursor(&expected).insertFragment(QTextDocumentFragment::fromHtml(selected.selection().toHtml()));
    QCOMPARE(pasted.toPlainText(), expected.toPlainText());
    const QString difference = firstDifference(pasted, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Lines take their colours as they are laid out: showing and scrolling
// change nothing, and an edit reports what it changed and no more.
void PascalViewTest::colouringIsNoEdit()
{
    QByteArray source;
    for (int i = 0; i < 400; ++i)
        source += "  x" + QByteArray::number(i) + " := 'text'; { note }\r\n";
    const QString file = m_dir.filePath(QStringLiteral("long.pas"));
    QVERIFY(documents::writeFile(file, source));
    formdriver::Session s;
    documents::openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    QList<QList<int>> changes;
    connect(
        editor->document(), &QTextDocument::contentsChange, this, [&](int position, int removed, int added) {
            changes.append({position, removed, added});
        });
    int changed = 0;
    editor->OnChange = [&](QObject*) { ++changed; };
    editor->repaint();
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
    editor->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(changes, QList<QList<int>>());
    QCOMPARE(changed, 0);
    QVERIFY(!editor->Modified());
    QVERIFY(!editor->CanUndo());

    const int end = editor->GetTextLen();
    editor->setSelStart(end);
    s.type(QStringLiteral("y"));
    QCOMPARE(changes, QList<QList<int>>({{end, 0, 1}}));
    QCOMPARE(changed, 1);
}

// The Font dialog's choice for a selection shows, reads back and saves as it
// did on the page of the converter's RTF: over the token's colours.
void PascalViewTest::fontGivenToASelectionAsBefore()
{
    const QByteArray source("begin { note }\r\n  x := 'text';\r\nend.\r\n");
    const QString file = m_dir.filePath(QStringLiteral("font.pas"));
    QVERIFY(documents::writeFile(file, source));
    formdriver::Session s;
    documents::openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    TRichEdit before;
    before.document()->setDefaultFont(editor->document()->defaultFont());
    QTextCursor(before.document())
        .insertFragment(
            QTextDocumentFragment(readersDocument(file, editor->document()->defaultFont()).get()));
    // "note }\r\n  x :" in a larger size and red, the rest of it left.
    for (TRichEdit* page : {editor, &before}) {
        page->setSelStart(8);
        page->setSelLength(14);
        TFont font;
        page->SelAttributes().AssignTo(font);
        font.setSize(14);
        font.Color = QColor(Qt::red);
        page->SelAttributes().Assign(font);
    }
    QTextCursor inside(editor->document());
    inside.setPosition(12);
    QCOMPARE(editor->shownCharFormat(inside).foreground().color(), QColor(Qt::red));
    QCOMPARE(editor->shownCharFormat(inside).fontItalic(), true); // still the comment's
    for (int i = 0; i <= editor->GetTextLen(); ++i) {
        QTextCursor at(editor->document());
        at.setPosition(i);
        QTextCursor there(before.document());
        there.setPosition(i);
        QVERIFY2(editor->shownCharFormat(at) == there.charFormat(), qPrintable(QString::number(i)));
    }
    editor->PlainText = false;
    before.PlainText = false;
    QCOMPARE(editor->Lines.SaveToBytes(), before.Lines.SaveToBytes());
}

// The text attributes a screen reader gets (AT-SPI reads them from the
// accessible text interface) are those Qt's own interface gave for the
// page of the converter's RTF, run by run.
void PascalViewTest::screenReaderReadsTheShownAttributes()
{
    QFETCH(QByteArray, source);
    const QString file = m_dir.filePath(QStringLiteral("read.pas"));
    QVERIFY(documents::writeFile(file, source));
    formdriver::Session s;
    documents::openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    TRichEdit before;
    before.document()->setDefaultFont(editor->document()->defaultFont());
    {
        const auto reader = readersDocument(file, editor->document()->defaultFont());
        QTextCursor(before.document()).insertFragment(QTextDocumentFragment(reader.get()));
        if (before.document()->toRawText() != editor->document()->toRawText())
            QSKIP("a source with mixed line ends has other paragraphs than the reader made");
    }
    QVERIFY(!before.isCodeView());
    QAccessibleTextInterface* shown = QAccessible::queryAccessibleInterface(editor)->textInterface();
    QAccessibleTextInterface* expected = QAccessible::queryAccessibleInterface(&before)->textInterface();
    QVERIFY(shown && expected);
    QVERIFY(dynamic_cast<CodeViewAccessible*>(QAccessible::queryAccessibleInterface(editor)));
    QCOMPARE(shown->characterCount(), expected->characterCount());
    QCOMPARE(shown->text(0, shown->characterCount()), expected->text(0, expected->characterCount()));
    for (int i = 0; i <= shown->characterCount(); ++i) {
        int start = 0, end = 0, expectedStart = 0, expectedEnd = 0;
        const QString attributes = shown->attributes(i, &start, &end);
        QCOMPARE(attributes, expected->attributes(i, &expectedStart, &expectedEnd));
        QCOMPARE(QList<int>({start, end}), QList<int>({expectedStart, expectedEnd}));
    }
}

QTEST_MAIN(PascalViewTest)
#include "tst_pascalview.moc"
