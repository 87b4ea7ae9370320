// Pascal pages while they are edited: after every change each character
// shows what opening the changed text anew would show, the lines on
// screen at once and the rest soon after, and colouring is no edit.

#include "support/Documents.h"
#include "support/FormDriver.h"
#include "support/PascalReference.h"

#include "editor/PascalLineFormatter.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PascalSources.h"

#include <QAccessible>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;
using pascalreference::firstDifference;
using pascalreference::readersDocument;

namespace {

PascalLineFormatter* formatterOf(TRichEdit* editor)
{
    return dynamic_cast<PascalLineFormatter*>(editor->lineFormatter());
}

// The formats of a line's characters, the later of two ranges winning.
QList<QTextCharFormat> perCharacter(const QList<QTextLayout::FormatRange>& ranges, int length)
{
    QList<QTextCharFormat> formats(length);
    for (const QTextLayout::FormatRange& range : ranges) {
        for (int i = qMax(0, range.start); i < qMin(length, range.start + range.length); ++i)
            formats[i] = range.format;
    }
    return formats;
}

// Where a line already laid out would be drawn in formats other than those
// it shows now (its colours gone stale); empty when none would. Lines not
// laid out take fresh formats when they are drawn.
QString drawnDifference(TRichEdit* editor)
{
    int laidOut = 0;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        ++laidOut;
        const int length = block.length() - 1;
        if (perCharacter(layout->formats(), length)
            != perCharacter(editor->lineFormatter()->formatsOf(block), length))
            return u"line %1 is drawn stale: %2"_s.arg(block.blockNumber() + 1).arg(block.text());
    }
    return laidOut > 0 ? QString() : u"no line laid out"_s;
}

} // namespace

class PascalTypingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Where the page's shown document differs from a fresh open of its text
    // as it now is; "invalid string" when a fresh open would refuse it.
    QString differenceFromFreshOpen(TRichEdit* editor)
    {
        PascalLineFormatter* formatter = formatterOf(editor);
        if (!formatter)
            return u"no formatter"_s;
        if (!QTest::qWaitFor([formatter] { return !formatter->rescanPending(); }, 10000))
            return u"the rescan does not end"_s;
        // What was painted, painted again where it changed.
        QTest::qWait(1);
        const QString drawn = drawnDifference(editor);
        if (!drawn.isEmpty())
            return drawn;
        editor->PlainText = true;
        const QString fresh = m_dir.filePath(u"fresh.pas"_s);
        if (!documents::writeFile(fresh, editor->Lines.SaveToBytes()))
            return u"cannot write"_s;
        std::unique_ptr<QTextDocument> reader;
        try {
            reader = readersDocument(fresh, editor->document()->defaultFont());
        } catch (const Exception&) {
            return u"invalid string"_s;
        }
        return firstDifference(*editor->shownDocument(), *reader);
    }

    TRichEdit* open(formdriver::Session& s, const QByteArray& source)
    {
        const QString file = m_dir.filePath(u"typed%1.pas"_s.arg(s.pageCount()));
        if (!documents::writeFile(file, source))
            return nullptr;
        documents::openThroughMenu(s, file);
        TRichEdit* editor = s.editor(s.pageCount() - 1);
        return editor && formatterOf(editor) ? editor : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // Every kind that a fault could mix up looks different.
        auto registry = std::make_shared<MemoryRegistry>();
        const QString key = u"Software\\Borland\\Delphi\\3.0\\HighLight"_s;
        registry->setString(key, u"Reserved_Word"_s, u"0,0,B,0,0,0,0"_s);
        registry->setString(key, u"Comment"_s, u"8388608,0,I,0,0,0,0"_s);
        registry->setString(key, u"String"_s, u"255,0,U,0,0,0,0"_s);
        registry->setString(key, u"Number"_s, u"16711680,0,,0,0,0,0"_s);
        registry->setString(key, u"Symbol"_s, u"32768,0,,0,0,0,0"_s);
        setCurrentUserRegistry(registry);
    }

    void cleanupTestCase() { setCurrentUserRegistry(nullptr); }

    void trickyEdits_data();
    void trickyEdits();
    void randomEditsOfRealSources();
    void screenFirstTheRestInSlices();
    void colouringIsNoEdit();
    void newPageSavedAsPascal();
};

void PascalTypingTest::trickyEdits_data()
{
    // A source, where the caret goes (a character index), and what is typed
    // there; "\b" is a Backspace, "\x7f" a Delete, "\n" a Return.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    const QByteArray unit = "unit U;\ninterface\ntype T = class\n  property P: Integer read F write F;\n"
                            "  procedure Read; { note\n  still }\nend;\nimplementation\nend.\n";
    QTest::addRow("a brace at the very start") << unit << 0 << u"{"_s;
    QTest::addRow("a brace opened and closed") << unit << 0 << u"{}"_s;
    QTest::addRow("a paren-star comment opened mid-line") << unit << 23 << u"(*"_s;
    QTest::addRow("a line comment hides an opening brace") << unit << 89 << u"//"_s;
    QTest::addRow("the closing brace deleted") << unit << 105 << u"\b"_s;
    QTest::addRow("a line end inside a comment") << unit << 93 << u"\n"_s;
    QTest::addRow("a property clause begun")
        << "x;\nread y;\nname z;\npublic read;\n"_ba << 0 << u"property "_s;
    QTest::addRow("a property clause ended early") << unit << 54 << u" public "_s;
    QTest::addRow("a string being typed") << unit << 8 << u"s := 'abc"_s;
    QTest::addRow("a string typed and closed") << unit << 8 << u"s := 'a{b'"_s;
    QTest::addRow("a quote deleted") << "x := 'a';\ny := 'b';\n"_ba << 5 << u"\x7f"_s;
    QTest::addRow("a plain directive typed at the start") << "x;\n"_ba << 0 << u"read "_s;
    QTest::addRow("typed after a comment") << "{ c }\n"_ba << 5 << u"begin x"_s;
    QTest::addRow("typed into an empty source") << QByteArray() << 0 << u"begin { x }\n  'y'; end."_s;
    QTest::addRow("the line between two comments joined") << "{ a }\nx\n(* b *)\n"_ba << 6 << u"\b{"_s;
}

// Each typed as a user would, each compared with a fresh open of the
// result; no box is ever shown for a string being typed.
void PascalTypingTest::trickyEdits()
{
    QFETCH(QByteArray, source);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    formdriver::Session s;
    QVERIFY(s.active());
    TRichEdit* editor = open(s, source);
    QVERIFY(editor);
    const qsizetype asked = s.answerer.questions().size();
    editor->setSelStart(caret);
    // Shown before it is typed into, as a user sees it.
    QTest::qWait(20);
    for (const QChar c : typed) {
        if (c == u'\b')
            s.key(Qt::Key_Backspace);
        else if (c == u'\x7f')
            s.key(Qt::Key_Delete);
        else if (c == u'\n')
            s.key(Qt::Key_Return);
        else
            s.type(QString(c));
    }
    const QString difference = differenceFromFreshOpen(editor);
    if (difference == u"invalid string"_s) {
        // Nothing opens it anew; the open string runs to its line's end in
        // the string's colour.
        const QTextBlock line = editor->textCursor().block();
        const int quote = int(line.text().indexOf(u'\''));
        QVERIFY(quote >= 0);
        QTextCursor at(editor->document());
        at.setPosition(line.position() + quote + 1);
        const QTextCharFormat string = editor->shownCharFormat(at);
        at.setPosition(line.position() + line.length() - 1);
        QCOMPARE(editor->shownCharFormat(at), string);
        QVERIFY(string != editor->shownCharFormat(QTextCursor(line)));
    } else {
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // A screen reader hears the new colours: the text attributes are
        // those Qt's own interface gives for the fresh open's document.
        TRichEdit fresh;
        fresh.document()->setDefaultFont(editor->document()->defaultFont());
        const auto reader
            = readersDocument(m_dir.filePath(u"fresh.pas"_s), editor->document()->defaultFont());
        QTextCursor(fresh.document()).insertFragment(QTextDocumentFragment(reader.get()));
        QAccessibleTextInterface* shown = QAccessible::queryAccessibleInterface(editor)->textInterface();
        QAccessibleTextInterface* expected = QAccessible::queryAccessibleInterface(&fresh)->textInterface();
        QVERIFY(shown && expected);
        QCOMPARE(shown->characterCount(), expected->characterCount());
        for (int i = 0; i <= shown->characterCount(); ++i) {
            int start = 0, end = 0, expectedStart = 0, expectedEnd = 0;
            QCOMPARE(
                shown->attributes(i, &start, &end), expected->attributes(i, &expectedStart, &expectedEnd));
            QCOMPARE(QList<int>({start, end}), QList<int>({expectedStart, expectedEnd}));
        }
    }
    QCOMPARE(s.answerer.questions().size(), asked);
}

// Random insertions and deletions (of braces, quotes and line ends too) in
// real sources, each compared with a fresh open of the result.
void PascalTypingTest::randomEditsOfRealSources()
{
    if (!QFileInfo(PascalSources::SourceTree).isDir())
        QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
    QStringList files;
    for (const QString& file : PascalSources::all()) {
        const qint64 size = QFileInfo(file).size();
        if (size > 2000 && size < 30000)
            files << file;
    }
#ifdef KALAMO_UNDER_SANITIZER
    files = PascalSources::sample(files, qMax<qsizetype>(1, files.size() / 3));
    const int steps = 12;
#else
    files = PascalSources::sample(files, qMax<qsizetype>(1, files.size() / 16));
    const int steps = 30;
#endif
    const QString pieces[] = {u"{"_s, u"}"_s, u"(*"_s, u"*)"_s, u"//"_s, u"''"_s, u"'"_s, u"\n"_s, u"\n\n"_s,
        u"property "_s, u"end;"_s, u" read "_s, u"x"_s, u"("_s, u")"_s, u"*"_s, u" "_s, u"\t"_s, u"'a''b'"_s,
        u"{$I x}"_s, u"public"_s};
    QRandomGenerator random(20);
    formdriver::Session s;
    QVERIFY(s.active());
    int compared = 0;
    int refused = 0;
    for (const QString& file : std::as_const(files)) {
        TRichEdit* editor = open(s, documents::readFile(file));
        if (!editor) {
            // Refused by the converter on opening: shown uncoloured.
            while (s.pageCount() > 0)
                delete s.page(0);
            continue;
        }
        QStringList history;
        for (int step = 0; step < steps; ++step) {
            QTextCursor cursor(editor->document());
            const int length = editor->GetTextLen();
            cursor.setPosition(int(random.bounded(length + 1)));
            if (random.bounded(3) == 0 && length > 0) {
                const int from = cursor.position();
                cursor.setPosition(qMin(length, from + 1 + int(random.bounded(12))), QTextCursor::KeepAnchor);
                history << u"delete %1..%2"_s.arg(from).arg(cursor.position());
                cursor.removeSelectedText();
            } else {
                const QString& piece = pieces[random.bounded(int(std::size(pieces)))];
                history << u"insert %1 at %2"_s.arg(
                    piece.toHtmlEscaped(), QString::number(cursor.position()));
                cursor.insertText(piece);
            }
            // The view follows the edits, as it does a user's.
            editor->setTextCursor(cursor);
            editor->ensureCursorVisible();
            const QString difference = differenceFromFreshOpen(editor);
            if (difference == u"invalid string"_s) {
                ++refused;
                continue;
            }
            QVERIFY2(difference.isEmpty(),
                qPrintable(file + u": "_s + difference + u"\n after "_s + history.join(u"; "_s)));
            ++compared;
        }
        delete s.page(0);
    }
    qInfo("%lld sources, %d states compared, %d a fresh open would refuse", qint64(files.size()), compared,
        refused);
    QVERIFY(compared > refused);
}

// A brace typed at the top of a long source: the lines on screen show the
// comment before anything else runs, the rest follow in slices.
void PascalTypingTest::screenFirstTheRestInSlices()
{
    QByteArray source;
    for (int i = 0; i < 60000; ++i)
        source += "  x" + QByteArray::number(i) + " := 'text'; // line\n";
    formdriver::Session s;
    QVERIFY(s.active());
    TRichEdit* editor = open(s, source);
    QVERIFY(editor);
    PascalLineFormatter* formatter = formatterOf(editor);
    QVERIFY(!formatter->rescanPending());
    // Not before the first character: Qt reports a change there as one of
    // the whole text.
    editor->setSelStart(1);
    QTextCursor far(editor->document()->findBlockByNumber(50000));
    far.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
    const QTextCharFormat before = editor->shownCharFormat(far);
    formatter->resetRescanTimes();

    QTest::qWait(20);
    s.type(u"{"_s);

    // The key is handled; nothing else has run yet. What the screen shows
    // is drawn in its new colours.
    QVERIFY(formatter->rescanPending());
    const QString drawn = drawnDifference(editor);
    QVERIFY2(drawn.isEmpty(), qPrintable(drawn));
    const QTextCursor bottom = editor->cursorForPosition(editor->viewport()->rect().bottomRight());
    QVERIFY(bottom.blockNumber() > 3);
    QTextCursor onScreen(editor->document());
    onScreen.setPosition(bottom.block().position() + 3);
    QTextCursor comment(editor->document());
    comment.setPosition(2);
    QCOMPARE(editor->shownCharFormat(onScreen), editor->shownCharFormat(comment));
    QCOMPARE(editor->shownCharFormat(far), before);

    QTRY_VERIFY_WITH_TIMEOUT(!formatter->rescanPending(), 20000);
    QCOMPARE(editor->shownCharFormat(far), editor->shownCharFormat(comment));
    QVERIFY(formatter->rescanTimes().slices >= 1);
}

// Colouring adds no undo step, sets nothing modified and raises no change.
void PascalTypingTest::colouringIsNoEdit()
{
    QByteArray source;
    for (int i = 0; i < 20000; ++i)
        source += "x := 1;\n";
    formdriver::Session s;
    QVERIFY(s.active());
    TRichEdit* editor = open(s, source);
    QVERIFY(editor);
    PascalLineFormatter* formatter = formatterOf(editor);
    // Shown, and so laid out, before anything is done.
    QTest::qWait(20);
    // An undo step that changes nothing changes nothing.
    editor->BeginUndoStep();
    editor->EndUndoStep();
    QVERIFY(!editor->Modified());
    QSignalSpy changes(editor, &TRichEdit::contentChanged);
    QSignalSpy contents(editor->document(), &QTextDocument::contentsChange);
    editor->setSelStart(0);
    s.type(u"{"_s);
    QCOMPARE(changes.size(), 1);
    QTRY_VERIFY(!formatter->rescanPending());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(contents.size(), 1);
    QCOMPARE(editor->document()->availableUndoSteps(), 1);
    QVERIFY(editor->Modified());
    QCOMPARE(s.page(0)->Caption(), u"typed0.pas*"_s);

    // Undone, every line is as it was opened, and still no step is added.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!formatter->rescanPending());
    QCOMPARE(editor->document()->availableUndoSteps(), 0);
    QCOMPARE(changes.size(), 2);
    const QString difference = differenceFromFreshOpen(editor);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A new page saved as a Pascal source is one from then on: what was typed
// before and what is typed after show as a fresh open of the file shows
// them.
void PascalTypingTest::newPageSavedAsPascal()
{
    formdriver::Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    s.type(u"begin x"_s);
    documents::answerSaveAs(s, m_dir.filePath(u"new.pas"_s), 1);
    s.key(Qt::Key_F12);
    QCOMPARE(s.page(0)->Caption(), u"new.pas"_s);
    QVERIFY(formatterOf(editor));
    s.type(u" { note } 'text'; end."_s);
    const QString difference = differenceFromFreshOpen(editor);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(PascalTypingTest)
#include "tst_pascaltyping.moc"
