// The code view: text pages laid out only where they are shown, drawn and
// answering as the rich view does, at any length.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "platform/application/TStatusBar.h"
#include "platform/richedit/TRichEdit.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace documents;
using namespace formdriver;

// Holds TRichEdit's code view against its rich view, and then against its own promises at a
// million lines and under the caret keys. The drawing and key tests build bare editors through
// Shown, while the million-line test opens a file in the whole form through a Session. A test with
// a _data slot runs once for each row of it. Within a test the order matters: text and selection
// go in first, the window is shown next, and scrolling or keys follow, since they need a laid out
// viewport.
class CodeViewTest : public QObject {
    Q_OBJECT
private slots:
    void drawsAsTheRichViewDoes_data();
    void drawsAsTheRichViewDoes();
    void aMillionLinesOpenAndAnswer();
    void keysKeepTheCaretInView_data();
    void keysKeepTheCaretInView();
};

namespace {

// An editor whose settings are the same in both modes apart from the code flag, so a difference in
// the pixels comes from the mode.
struct Shown {
    TRichEdit editor;
    explicit Shown(bool code)
    {
        // Without wrapping, a long line runs out of the 320 pixels, which gives the caret keys
        // something to scroll across.
        editor.setWordWrap(false);
        editor.setScrollBars(ssBoth);
        // Two windows cannot both have the focus, so the selection must be drawn without it as
        // well.
        editor.setHideSelection(false);
        editor.resize(320, 160);
        // The caret blinks; where it stands is compared on its own.
        editor.setCursorWidth(0);
        editor.setCodeView(code);
    }
};

} // namespace

void CodeViewTest::drawsAsTheRichViewDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("scrollTo");
    // One tab opens a line and one follows text, so tab stops are met from two different columns;
    // the last line end leaves an empty line.
    const QString source = QStringLiteral("program Hello;\n\tbegin\n  writeln('x');\t{ tab }\nend.\n");
    QTest::addRow("lines and tabs") << source << 0 << 0 << false << 0;
    // Position 3 is inside "program". The second line starts at 15 with its tab, so 20 falls
    // before the "n" of "begin".
    QTest::addRow("a selection over lines") << source << 3 << 20 << false << 0;
    // U+2028 breaks the line without ending the text block. Positions 2 to 6 take the "e", the
    // separator and "tw".
    QTest::addRow("a line break within a line")
        << QStringLiteral("one\u2028two\nthree") << 2 << 6 << false << 0;
    // Positions 8 to 13 are "Hello". In this row they receive the format and are not selected.
    QTest::addRow("a bold run the user gave") << source << 8 << 13 << true << 0;
    QString many;
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("line %1 of many\n").arg(i);
    QTest::addRow("scrolled down") << many << 2000 << 2100 << false << 1500;
}

// Both views of the same text, in the same size, with the same selection:
// the same pixels.
void CodeViewTest::drawsAsTheRichViewDoes()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(bool, bold);
    QFETCH(int, scrollTo);
    Shown code(true);
    Shown rich(false);
    QImage images[2];
    int index = 0;
    // The code view has to come first: the rich view's width is worked out from where the viewport
    // of the code view, by then shown, stands.
    for (Shown* shown : {&code, &rich}) {
        TRichEdit& editor = shown->editor;
        editor.setPlainText(text);
        QCOMPARE(editor.isCodeView(), shown == &code);
        // The code view's line numbers take room left of its text: the rich
        // view is made as much narrower, so that both show the text as wide.
        if (shown == &rich)
            editor.resize(
                editor.width() - (code.editor.viewport()->x() - editor.viewport()->x()), editor.height());
        if (bold) {
            // A separate cursor on the document sets the format, so the editor's own cursor stays
            // at the start with nothing selected.
            QTextCursor run(editor.document());
            run.setPosition(anchor);
            run.setPosition(position, QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setFontWeight(QFont::Bold);
            run.mergeCharFormat(format);
        } else {
            QTextCursor cursor = editor.textCursor();
            cursor.setPosition(anchor);
            cursor.setPosition(position, QTextCursor::KeepAnchor);
            editor.setTextCursor(cursor);
        }
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.verticalScrollBar()->setValue(scrollTo);
        // A scroll bar clamps a value beyond its range, so this proves that the document is laid
        // out tall enough to reach scrollTo.
        QCOMPARE(editor.verticalScrollBar()->value(), scrollTo);
        QCoreApplication::processEvents();
        // The viewport alone is grabbed, which leaves out the frame, the scroll bars and the line
        // numbers beside it.
        images[index++] = editor.viewport()->grab().toImage();
    }
    QVERIFY(images[0] == images[1]);
    // Both rectangles are relative to their viewports, so the room for the line numbers does not
    // shift them.
    QCOMPARE(code.editor.cursorRect(), rich.editor.cursorRect());
}

void CodeViewTest::aMillionLinesOpenAndAnswer()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("million.txt"));
    const int lines = 1'000'000;
    {
        QByteArray bytes;
        // Lines up to 999999 take at most 12 bytes and the last one 13; the sum, 11,888,896, stays
        // below the 12,000,000 reserved.
        bytes.reserve(lines * 12);
        for (int i = 1; i <= lines; ++i)
            bytes += "line " + QByteArray::number(i) + '\n';
        bytes.chop(1);
        QVERIFY(writeFile(file, bytes));
    }
    Session s;
    QVERIFY(s.active());
    openThroughMenu(s, file);
    QCOMPARE(s.pageCount(), 1);
    TRichEdit* editor = s.editor(0);
    QVERIFY(editor->isCodeView());
    QCOMPARE(editor->document()->blockCount(), lines);

    s.key(Qt::Key_End, Qt::ControlModifier);
    // Line and column, as the status bar shows them.
    const TStatusBar* bar = s.form->StatusBar;
    QCOMPARE(QStringList({bar->PanelText(0), bar->PanelText(1)}),
        QStringList({QLocale().toString(lines), QString::number(QByteArray("line 1000000").size() + 1)}));
    // The caret's line is on screen, and a click there finds it again.
    const QRect caret = editor->cursorRect();
    QVERIFY(editor->viewport()->rect().contains(caret));
    QCOMPARE(editor->cursorForPosition(caret.center()).position(), editor->textCursor().position());
    s.type(QStringLiteral("!"));
    QCOMPARE(editor->document()->lastBlock().text(), QStringLiteral("line 1000000!"));
    QVERIFY(editor->Modified());
    s.key(Qt::Key_Up);
    QCOMPARE(editor->textCursor().block().text(), QStringLiteral("line 999999"));
    s.key(Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(editor->viewport()->rect().contains(editor->cursorRect()));
    QCOMPARE(editor->cursorForPosition(editor->cursorRect().center()).position(), 0);
}

void CodeViewTest::keysKeepTheCaretInView_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addRow("left to right") << Qt::LeftToRight;
    QTest::addRow("right to left") << Qt::RightToLeft;
}

// Keys that take the caret out of view scroll it back in, across and down,
// in either direction of the layout; keys that leave it in view scroll
// nothing.
void CodeViewTest::keysKeepTheCaretInView()
{
    QFETCH(Qt::LayoutDirection, direction);
    // The first line is wide so that the first End has to scroll across. The lengths of the
    // following lines vary from no "w" to 72.
    QString text = QStringLiteral("wide ") + QString(70, QLatin1Char('w')) + QLatin1Char('\n');
    for (int i = 2; i <= 60; ++i)
        text += QStringLiteral("line %1 ").arg(i) + QString(i % 7 * 12, QLatin1Char('w')) + QLatin1Char('\n');
    text += QStringLiteral("end.");
    Shown code(true);
    code.editor.setLayoutDirection(direction);
    code.editor.setPlainText(text);
    code.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&code.editor));
    TRichEdit& editor = code.editor;
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool staysInView;
    };
    // Each step starts where the one before left the caret, so the order is part of the test. Step
    // 3 expects Home to scroll, so step 2 must leave the start of "end." out of view.
    const QList<Step> steps = {{Qt::Key_End, Qt::NoModifier, false}, {Qt::Key_Left, Qt::NoModifier, true},
        {Qt::Key_End, Qt::ControlModifier, false}, {Qt::Key_Home, Qt::NoModifier, false},
        {Qt::Key_Right, Qt::NoModifier, true}, {Qt::Key_Up, Qt::NoModifier, true},
        {Qt::Key_PageUp, Qt::NoModifier, false}, {Qt::Key_Home, Qt::ControlModifier, false},
        {Qt::Key_PageDown, Qt::NoModifier, false}};
    for (int i = 0; i < steps.size(); ++i) {
        // Only a change of the two values is tested, not its direction, so the same steps serve
        // both layouts.
        const QPoint before(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value());
        QTest::keyClick(&editor, steps[i].key, steps[i].modifiers);
        const QString step = QString::number(i);
        QVERIFY2(editor.viewport()->rect().contains(editor.cursorRect()), qPrintable(step));
        if (steps[i].staysInView)
            QCOMPARE(
                QPoint(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value()), before);
        else
            QVERIFY2(
                QPoint(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value()) != before,
                qPrintable(step));
    }
}

QTEST_MAIN(CodeViewTest)
#include "tst_codeview.moc"
