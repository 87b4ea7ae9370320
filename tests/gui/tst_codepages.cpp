// Pages of source and plain text behave like a code editor's: Return keeps
// the indent.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "platform/application/TStatusBar.h"
#include "platform/dialogs/TGoToLineDialog.h"
#include "platform/forms/FormConversion.h"
#include "platform/richedit/TRichEdit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

using namespace documents;

namespace {

// The paint events a widget gets, with the region each repaints.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// The bands of rows in which an image has ink (pixels far from its
// background, the colour of its top left corner), as [first, last] pairs.
QList<QPair<int, int>> inkBands(const QImage& image, int fromX = 0, int toX = -1)
{
    if (toX < 0)
        toX = image.width();
    const QColor background = image.pixelColor(0, 0);
    QList<QPair<int, int>> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = fromX; x < toX && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            ink = qAbs(c.lightness() - background.lightness()) > 80;
        }
        if (ink && !inBand)
            bands.append({y, y});
        if (ink)
            bands.last().second = y;
        inBand = ink;
    }
    return bands;
}

} // namespace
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
    void goToLine();
    void goToLineDialogTakesOnlyTheRange();
    void lineNumbersBesideTheLines_data();
    void lineNumbersBesideTheLines();
    void lineNumbersRepaintWhereTheyChange();
    void aKeyAtTheEndRepaintsItsLineAlone_data();
    void aKeyAtTheEndRepaintsItsLineAlone();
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

// Ctrl+G asks for a line, offering the caret's, and goes to the start of
// the one chosen, scrolled into view; it asks nothing without a page.
void CodePagesTest::goToLine()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_G, Qt::ControlModifier);
    QVERIFY(s.answerer.questions().isEmpty());

    QByteArray text;
    for (int i = 1; i <= 300; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    TRichEdit* editor = openPage(s, u"lines.pas"_s, text);
    QVERIFY(editor);
    editor->setSelStart(editor->LineIndex(4) + 2);
    int offered = 0;
    int count = 0;
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        auto& goTo = static_cast<TGoToLineDialog&>(dialog);
        offered = goTo.Line;
        count = goTo.LineCount;
        goTo.Line = 250;
        return true;
    });
    const qsizetype asked = s.answerer.questions().size();
    s.key(Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(s.answerer.questions().size(), asked + 1);
    QCOMPARE(s.answerer.questions().last().kind, u"TGoToLineDialog"_s);
    QCOMPARE(offered, 5);
    // The empty line after the last line end counts, as the status bar counts it.
    QCOMPARE(count, 301);
    QCOMPARE(editor->SelStart(), editor->LineIndex(249));
    QCOMPARE(editor->SelLength(), 0);
    QVERIFY(editor->hasFocus());
    QVERIFY(editor->viewport()->rect().contains(editor->cursorRect()));
    QTRY_COMPARE(s.form->StatusBar->PanelText(0), u"250"_s);
    // Ctrl+G typed nothing.
    QCOMPARE(editor->toPlainText().size(), text.size() - 300);

    // Cancelled, it leaves the caret where it was.
    s.answerer.answerDialog([](TCommonDialog& dialog) {
        static_cast<TGoToLineDialog&>(dialog).Line = 3;
        return false;
    });
    s.key(Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(editor->SelStart(), editor->LineIndex(249));
}

// The real dialog: it names the range, its OK is off for anything else,
// and Return then does not end it.
void CodePagesTest::goToLineDialogTakesOnlyTheRange()
{
    QWidget owner;
    owner.show();
    TGoToLineDialog dialog(&owner);
    dialog.LineCount = 120;
    dialog.Line = 7;
    QStringList seen;
    QTimer::singleShot(0, qApp, [&] {
        QWidget* box = nullptr;
        QTRY_VERIFY((box = QApplication::activeModalWidget()));
        auto* field = box->findChild<QLineEdit*>(u"LineNumber"_s);
        auto* label = box->findChild<QLabel*>();
        auto* buttons = box->findChild<QDialogButtonBox*>();
        QVERIFY(field && label && buttons);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        seen << box->windowTitle() << label->text() << field->text();
        QTRY_VERIFY(field->hasFocus());
        const struct {
            const char* typed;
            const char* shown;
            bool acceptable;
        } cases[] = {{"0", "0", false}, {"121", "121", false}, {"abc", "", false}, {"-5", "5", true},
            {"1200", "120", true}, {"99", "99", true}};
        for (const auto& c : cases) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            QCOMPARE(field->text(), QString::fromLatin1(c.shown));
            QCOMPARE(ok->isEnabled(), c.acceptable);
        }
        field->selectAll();
        QTest::keyClicks(field, u"0"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(box->isVisible());
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, u"42"_s);
        QTest::keyClick(field, Qt::Key_Return);
        if (box->isVisible()) {
            seen << u"still open"_s;
            box->close();
        }
    });
    QVERIFY(dialog.runQt(&owner));
    QCOMPARE(seen, (QStringList {u"Go to Line"_s, u"&Line number (1 to 120):"_s, u"7"_s}));
    QCOMPARE(dialog.Line, 42);
}

void CodePagesTest::lineNumbersBesideTheLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines"); // as the status bar counts them; 0: no numbers
    QTest::addRow("plain text") << u"a.txt"_s << "one\ntwo\n\nfour"_ba << 4;
    // A line break within a paragraph is a line of its own to the status bar.
    QTest::addRow("line break in a line") << u"b.txt"_s << "one\ntwo\u2028half\nthree"_ba << 4;
    QTest::addRow("form file") << u"c.dfm"_s << ObjectTextToResource("object Form1: TForm1\r\nend\r\n") << 3;
    QTest::addRow("RTF has none") << u"d.rtf"_s << "{\\rtf1 one\\par two}"_ba << 0;
}

// Each line's number stands beside it, and only lines have numbers; the
// editor still fills its page.
void CodePagesTest::lineNumbersBesideTheLines()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    Session s;
    QVERIFY(s.active());
    s.form->resize(500, 400);
    TRichEdit* editor = openPage(s, name, bytes);
    QVERIFY(editor);
    QCOMPARE(editor->geometry(), s.page(0)->rect());
    auto* gutter = editor->findChild<QWidget*>(u"LineNumbers"_s);
    if (lines == 0) {
        QVERIFY(!gutter || !gutter->isVisible());
        QCOMPARE(editor->viewport()->x(), editor->frameWidth());
        return;
    }
    QVERIFY(gutter && gutter->isVisible());
    QCOMPARE(editor->LineFromChar(editor->GetTextLen()) + 1, lines);
    // Left of the text, as high as it.
    QCOMPARE(gutter->geometry().right() + 1, editor->viewport()->x());
    QCOMPARE(gutter->geometry().top(), editor->viewport()->y());
    QCOMPARE(gutter->height(), editor->viewport()->height());

    // One band of digits per line, each level with its line's caret.
    QTRY_VERIFY(!gutter->grab().isNull());
    const QImage numbers = gutter->grab().toImage();
    const auto bands = inkBands(numbers);
    QCOMPARE(bands.size(), lines);
    for (int line = 0; line < lines; ++line) {
        editor->setSelStart(editor->LineIndex(line));
        const QRect caret = editor->cursorRect();
        const int middle = (bands[line].first + bands[line].second) / 2;
        QVERIFY2(middle >= caret.top() && middle <= caret.bottom(), qPrintable(QString::number(line)));
    }
}

// Typing within a line repaints no number, a new line repaints from its
// number down, and scrolling repaints only what comes into view.
void CodePagesTest::lineNumbersRepaintWhereTheyChange()
{
    Session s;
    QVERIFY(s.active());
    s.form->resize(500, 400);
    QByteArray text;
    for (int i = 1; i <= 200; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    TRichEdit* editor = openPage(s, u"many.txt"_s, text);
    QVERIFY(editor);
    auto* gutter = editor->findChild<QWidget*>(u"LineNumbers"_s);
    QVERIFY(gutter);
    QTest::qWait(50);
    PaintRecorder painted(gutter);

    editor->setSelStart(editor->LineIndex(5) + 2);
    s.type(u"abc"_s);
    QTest::qWait(50);
    QVERIFY(painted.regions.isEmpty());

    s.key(Qt::Key_Return);
    QTRY_VERIFY(!painted.regions.isEmpty());
    QTest::qWait(50);
    const int lineTop = editor->cursorRect().top() - editor->cursorRect().height();
    for (const QRegion& region : std::as_const(painted.regions))
        QVERIFY(region.boundingRect().top() >= lineTop - 1);
    painted.regions.clear();

    // Three lines further down.
    const int pitch = editor->cursorRect().height();
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->value() + 3 * pitch);
    QTRY_VERIFY(!painted.regions.isEmpty());
    QTest::qWait(50);
    int rows = 0;
    for (const QRegion& region : std::as_const(painted.regions))
        rows += region.boundingRect().height();
    QVERIFY2(rows <= 3 * pitch + 2, qPrintable(QString::number(rows)));

    // Past 999 lines the numbers take more room, and the text less.
    const int width = gutter->width();
    const int textLeft = editor->viewport()->x();
    editor->moveCursor(QTextCursor::End);
    editor->setSelText(QString(800, QLatin1Char('\n')));
    QTRY_VERIFY(gutter->width() > width);
    QCOMPARE(editor->viewport()->x() - textLeft, gutter->width() - width);
}

void CodePagesTest::aKeyAtTheEndRepaintsItsLineAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("Pascal source") << u"wide.pas"_s;
    QTest::addRow("plain text") << u"wide.txt"_s;
}

// On the last screen of a page with lines wider than the window, both
// scroll bars show; a key typed and taken back there repaints the line it
// changed, and neither the bars nor the frame around the text.
void CodePagesTest::aKeyAtTheEndRepaintsItsLineAlone()
{
    QFETCH(QString, name);
    Session s;
    QVERIFY(s.active());
    s.form->resize(500, 400);
    QByteArray text;
    for (int i = 1; i <= 300; ++i)
        text += "  WriteLn('" + QByteArray(150, 'w') + "'); // line " + QByteArray::number(i) + "\n";
    text += "end.";
    TRichEdit* editor = openPage(s, name, text);
    QVERIFY(editor);
    editor->setSelStart(editor->GetTextLen());
    editor->ensureCursorVisible();
    // The first change puts the "*" on the page's tab, which lays the
    // window out anew once.
    s.type(u"x"_s);
    s.key(Qt::Key_Backspace);
    QTest::qWait(50);
    QVERIFY(editor->horizontalScrollBar()->isVisible());
    QVERIFY(editor->verticalScrollBar()->isVisible());
    QVERIFY(editor->verticalScrollBar()->maximum() - editor->verticalScrollBar()->value()
        < editor->cursorRect().height());

    PaintRecorder drawn(editor->viewport());
    PaintRecorder across(editor->horizontalScrollBar());
    PaintRecorder down(editor->verticalScrollBar());
    PaintRecorder frame(editor);
    const QRect line = editor->cursorRect();
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Backspace}) {
        drawn.regions.clear();
        if (key == Qt::Key_X)
            s.type(u"x"_s);
        else
            s.key(key);
        QTRY_VERIFY(!drawn.regions.isEmpty());
        QTest::qWait(50);
        for (const QRegion& region : std::as_const(drawn.regions)) {
            const QRect r = region.boundingRect();
            QVERIFY2(r.top() >= line.top() - 2 && r.bottom() <= line.bottom() + 2,
                qPrintable(u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        }
    }
    QCOMPARE(across.regions.size(), 0);
    QCOMPARE(down.regions.size(), 0);
    QCOMPARE(frame.regions.size(), 0);
    QCOMPARE(editor->toPlainText().right(4), u"end."_s);
}

QTEST_MAIN(CodePagesTest)
#include "tst_codepages.moc"
