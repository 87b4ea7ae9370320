// Pages of source and plain text behave like a code editor's: Return keeps
// the indent.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "platform/forms/FormConversion.h"
#include "platform/richedit/TRichEdit.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace documents;
using namespace formdriver;
using namespace Qt::StringLiterals;

class CodePagesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A page opened from a file of that name and content, active, with the
    // caret where `caret` says.
    TRichEdit* openPage(Session& s, const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!writeFile(path, bytes))
            return nullptr;
        openThroughMenu(s, path);
        if (s.pageCount() == 0)
            return nullptr;
        return s.editor(s.pageCount() - 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        installScheme();
    }

    void returnKeepsTheIndent_data();
    void returnKeepsTheIndent();
    void undoTakesBackTheBreakAlone();
    void freePascalKindsAreSources_data();
    void freePascalKindsAreSources();
};

void CodePagesTest::returnKeepsTheIndent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("column");

    const QByteArray text = "  \t if x then\n    y;\n"_ba;
    QTest::addRow("plain text, caret at a line's end")
        << u"a.txt"_s << text << 13 << 13 << u"  \t if x then\n  \t \n    y;\n"_s << 4;
    QTest::addRow("plain text, caret inside the words")
        << u"a.txt"_s << text << 8 << 8 << u"  \t if x\n  \t  then\n    y;\n"_s << 4;
    QTest::addRow("only the blanks before the caret")
        << u"a.txt"_s << text << 2 << 2 << u"  \n  \t if x then\n    y;\n"_s << 2;
    QTest::addRow("a selection is replaced")
        << u"a.txt"_s << text << 19 << 16 << u"  \t if x then\n  \n  ;\n"_s << 2;
    QTest::addRow("no indent, none added") << u"a.txt"_s << "abc"_ba << 1 << 1 << u"a\nbc"_s << 0;
    QTest::addRow("on an empty page") << u"a.txt"_s << QByteArray() << 0 << 0 << u"\n"_s << 0;
    QTest::addRow("form file in text form")
        << u"a.dfm"_s << ObjectTextToResource("object Form1: TForm1\r\n  Left = 1\r\nend\r\n") << 31 << 31
        << u"object Form1: TForm1\n  Left = 1\n  \nend\n"_s << 2;
    // A rich page has paragraphs of its own, and Return only breaks.
    QTest::addRow("RTF page") << u"a.rtf"_s << "{\\rtf1 \\par   indented}"_ba << 11 << 11
                              << u"\n  indented\n"_s << 0;
}

void CodePagesTest::returnKeepsTheIndent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, after);
    QFETCH(int, column);
    Session s;
    QVERIFY(s.active());
    TRichEdit* editor = openPage(s, name, bytes);
    QVERIFY(editor);
    const QString before = editor->document()->toPlainText();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);

    s.key(Qt::Key_Return);
    QCOMPARE(editor->document()->toPlainText(), after);
    QVERIFY(editor->Modified());
    // The caret stands after the indent, at the start of what was split off.
    const QTextBlock next = editor->document()->findBlock(qMin(anchor, caret)).next();
    QVERIFY(next.isValid());
    QCOMPARE(editor->textCursor().block(), next);
    QCOMPARE(editor->textCursor().positionInBlock(), column);
    QVERIFY(!editor->textCursor().hasSelection());

    // One Undo takes back break and indent together, and the selection's
    // removal with them.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->document()->toPlainText(), before);
    // The keypad's Enter does the same.
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    s.key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(editor->document()->toPlainText(), after);
}

// Typing, then Return: one Undo takes back the break and its indent, and
// leaves what was typed before it.
void CodePagesTest::undoTakesBackTheBreakAlone()
{
    Session s;
    QVERIFY(s.active());
    TRichEdit* editor = openPage(s, u"b.txt"_s, "    x"_ba);
    QVERIFY(editor);
    editor->moveCursor(QTextCursor::End);
    s.type(u"yz"_s);
    s.key(Qt::Key_Return);
    s.type(u"w"_s);
    QCOMPARE(editor->document()->toPlainText(), u"    xyz\n    w"_s);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->document()->toPlainText(), u"    xyz\n    "_s);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->document()->toPlainText(), u"    xyz"_s);
}

void CodePagesTest::freePascalKindsAreSources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("source");
    QTest::addRow(".pp") << u"unit1.pp"_s << true;
    QTest::addRow(".PP") << u"SYSTEM.PP"_s << true;
    QTest::addRow(".lpr") << u"project1.lpr"_s << true;
    QTest::addRow(".inc") << u"defines.inc"_s << true;
    QTest::addRow(".txt is no source") << u"notes.txt"_s << false;
}

// Opened coloured, in the source font, and saved as plain text in the
// file's own form.
void CodePagesTest::freePascalKindsAreSources()
{
    QFETCH(QString, name);
    QFETCH(bool, source);
    Session s;
    QVERIFY(s.active());
    const QByteArray bytes = "unit U;\r\n{ note }\r\nend."_ba;
    TRichEdit* editor = openPage(s, name, bytes);
    QVERIFY(editor);
    QCOMPARE(s.page(0)->Caption(), name);
    editor->setSelStart(0);
    editor->setSelLength(4);
    TFont font;
    editor->SelAttributes().AssignTo(font);
    QCOMPARE(font.Style.contains(fsBold), source);
    QCOMPARE(font.Name == u"Courier New"_s, source);

    editor->moveCursor(QTextCursor::End);
    s.type(u"x"_s);
    s.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!editor->Modified());
    QCOMPARE(readFile(m_dir.filePath(name)), bytes + "x");
}

QTEST_MAIN(CodePagesTest)
#include "tst_codepages.moc"
