// TRichEdit: its own Modified flag, the change and selection events,
// positions that count a paragraph break as one character, the length
// limit, and how often a load has a table laid out.

#include "platform/richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextObjectInterface>
#include <QTextTable>

namespace {

// An object in the text that counts how often the layout measures it: once
// each time its paragraph is laid out.
class CountedObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int Type = QTextFormat::UserObject + 1;
    int measured = 0;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override
    {
        ++measured;
        return QSizeF(10, 10);
    }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override { }
};

QByteArray tableOfRows(int rows)
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int row = 0; row < rows; ++row)
        rtf += "\\trowd\\cellx3000\\pard\\intbl row " + QByteArray::number(row) + "\\cell\\row\n";
    return rtf + "\\pard end}";
}

} // namespace

class RichEditTest : public QObject {
    Q_OBJECT
private slots:
    void modifiedIsSetByChangesAndClearedOnlyByAssignment();
    void changeEventSeesModifiedAlreadySet();
    void selectionEventFollowsEveryMove();
    void positionsCountAParagraphBreakAsOne();
    void maxLengthLimitsTyping();
    void loadLaysATableOutOnce_data();
    void loadLaysATableOutOnce();
};

void RichEditTest::modifiedIsSetByChangesAndClearedOnlyByAssignment()
{
    TRichEdit editor;
    editor.show();
    QVERIFY(!editor.Modified());
    QTest::keyClicks(&editor, QStringLiteral("abc"));
    QVERIFY(editor.Modified());
    editor.setModified(false);

    // Undo is a change like any other: back at the saved text, still set.
    editor.undo();
    QVERIFY(editor.Modified());
    while (editor.CanUndo())
        editor.Undo();
    QVERIFY(editor.toPlainText().isEmpty());
    QVERIFY(editor.Modified());

    // A formatting change counts too.
    editor.setModified(false);
    editor.setPlainText(QStringLiteral("x"));
    editor.setModified(false);
    editor.selectAll();
    editor.setFontWeight(QFont::Bold);
    QVERIFY(editor.Modified());
}

void RichEditTest::changeEventSeesModifiedAlreadySet()
{
    TRichEdit editor;
    QList<bool> seen;
    editor.OnChange = [&](QObject* sender) {
        QCOMPARE(sender, &editor);
        seen << editor.Modified();
    };
    editor.insertPlainText(QStringLiteral("a"));
    editor.setModified(false);
    editor.insertPlainText(QStringLiteral("b"));
    QCOMPARE(seen, (QList<bool> {true, true}));
}

void RichEditTest::selectionEventFollowsEveryMove()
{
    TRichEdit editor;
    editor.setPlainText(QStringLiteral("one\ntwo"));
    QList<QPair<int, int>> seen;
    editor.OnSelectionChange = [&](QObject*) { seen << qMakePair(editor.SelStart(), editor.SelLength()); };
    editor.setSelStart(4);
    editor.setSelLength(3);
    editor.setSelLength(3); // no move, no event
    QTextCursor c = editor.textCursor();
    c.setPosition(7);
    c.setPosition(4, QTextCursor::KeepAnchor); // the same text, selected backwards
    editor.setTextCursor(c);
    QCOMPARE(seen, (QList<QPair<int, int>> {{4, 0}, {4, 3}, {4, 3}}));
}

void RichEditTest::positionsCountAParagraphBreakAsOne()
{
    TRichEdit editor;
    editor.setPlainText(QStringLiteral("ab\ncd\n"));
    QCOMPARE(editor.GetTextLen(), 6);
    editor.setSelStart(1);
    editor.setSelLength(3);
    QCOMPARE(editor.SelText(), QStringLiteral("b\nc"));
    QCOMPARE(editor.SelLength(), 3);
    editor.setSelText(QStringLiteral("X\nY"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("aX\nYd\n"));
    QCOMPARE(editor.SelStart(), 4);
    QCOMPARE(editor.SelLength(), 0);
    // Out of range positions stop at the ends.
    editor.setSelStart(99);
    QCOMPARE(editor.SelStart(), 6);
    editor.setSelStart(2);
    editor.setSelLength(99);
    QCOMPARE(editor.SelLength(), 4);
}

void RichEditTest::maxLengthLimitsTyping()
{
    TRichEdit editor;
    editor.show();
    editor.setMaxLength(3);
    QTest::keyClicks(&editor, QStringLiteral("abcdef"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("abc"));
    // Typing over a selection replaces it within the limit.
    editor.selectAll();
    QTest::keyClicks(&editor, QStringLiteral("xy"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("xy"));
    editor.setMaxLength(0);
    QTest::keyClicks(&editor, QStringLiteral("zzzz"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("xyzzzz"));
}

void RichEditTest::loadLaysATableOutOnce_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("barAfter");
    QTest::newRow("taller than the view") << 200 << true;
    QTest::newRow("shorter than the view") << 2 << false;
}

// Qt lays a table out whole, each cell twice (once to find the columns'
// widths): a table whose text is taller than the view must not be laid out
// again once the scroll bar it needs has appeared. The bar shows as the
// text needs it, either way.
void RichEditTest::loadLaysATableOutOnce()
{
    QFETCH(int, rows);
    QFETCH(bool, barAfter);
    TRichEdit editor;
    editor.setScrollBars(ssBoth);
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    CountedObject counted;
    editor.document()->documentLayout()->registerHandler(CountedObject::Type, &counted);

    editor.Lines.BeginUpdate();
    editor.Lines.LoadFromBytes(tableOfRows(rows));
    auto* table = qobject_cast<QTextTable*>(editor.document()->rootFrame()->childFrames().value(0));
    QVERIFY(table);
    // In the last row: the paragraph at the caret is laid out again as the
    // caret is drawn.
    QTextCharFormat object;
    object.setObjectType(CountedObject::Type);
    table->cellAt(table->rows() - 1, 0)
        .firstCursorPosition()
        .insertText(QString(QChar::ObjectReplacementCharacter), object);
    editor.Lines.EndUpdate();
    QCoreApplication::processEvents();
    editor.document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();

    if (barAfter)
        QCOMPARE(counted.measured, 2);
    QCOMPARE(editor.verticalScrollBar()->isVisible(), barAfter);
}

QTEST_MAIN(RichEditTest)
#include "tst_richedit.moc"
