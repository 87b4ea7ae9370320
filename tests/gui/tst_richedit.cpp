// TRichEdit: its own Modified flag, the change and selection events,
// positions that count a paragraph break as one character, and the length
// limit.

#include "platform/richedit/TRichEdit.h"

#include <QTest>
#include <QTextCursor>

class RichEditTest : public QObject {
    Q_OBJECT
private slots:
    void modifiedIsSetByChangesAndClearedOnlyByAssignment();
    void changeEventSeesModifiedAlreadySet();
    void selectionEventFollowsEveryMove();
    void positionsCountAParagraphBreakAsOne();
    void maxLengthLimitsTyping();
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

QTEST_MAIN(RichEditTest)
#include "tst_richedit.moc"
