// TRichEdit's search, its undo step and its painting switch: FindText and
// FindTextBackward against a plain reading of the text, line breaks as one
// character each,
// edits joined into one step across turns of the event loop, and the
// selection while painting is off.

#include "platform/richedit/TRichEdit.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>

namespace {

void setText(TRichEdit& editor, const QString& text)
{
    editor.setPlainText(text);
}

enum class Toward { End, Start };

// What FindText (toward the end) or FindTextBackward (toward the start)
// must answer, worked out on the plain text: the first or the last
// occurrence that lies wholly within the range.
int plainFind(const QString& text, const QString& search, int start, int length, TSearchTypes options,
    Toward toward = Toward::End)
{
    auto fold = [&](QString s) {
        if (!options.contains(stMatchCase)) {
            for (QChar& c : s)
                c = c.toCaseFolded();
        }
        return s;
    };
    auto kind = [](QChar c) { return c.isLetterOrNumber() || c == u'_' ? 0 : c.isSpace() ? 1 : 2; };
    auto boundary
        = [&](int at) { return at == 0 || at == text.size() || kind(text[at - 1]) != kind(text[at]); };
    const QString haystack = fold(text);
    const QString needle = fold(search);
    const int end = qMin(int(text.size()), start + length);
    if (needle.isEmpty())
        return -1;
    int found = -1;
    for (int p = qMax(0, start); p + needle.size() <= end; ++p) {
        if (QStringView(haystack).mid(p, needle.size()) != needle)
            continue;
        if (!options.contains(stWholeWord) || (boundary(p) && boundary(p + int(needle.size())))) {
            found = p;
            if (toward == Toward::End)
                break;
        }
    }
    return found;
}

} // namespace

class RichEditSearchTest : public QObject {
    Q_OBJECT
private slots:
    void findText_data();
    void findText();
    void findTextBackward_data();
    void findTextBackward();
    void findTextAgreesWithAPlainReading();
    void findTextReadsBreaksInsideAParagraph();
    void undoStepJoinsEditsAcrossTheEventLoop();
    void selectionMovesWhilePaintingIsOff();
};

void RichEditSearchTest::findText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("expected");

    // Bits that findText() passes to TSearchTypes::fromBits(), so they have to agree with the
    // places stWholeWord and stMatchCase take in that set.
    const int none = 0;
    const int wholeWord = 1;
    const int matchCase = 2;
    QTest::addRow("from the start") << "abc abc"
                                    << "abc" << 0 << 7 << none << 0;
    QTest::addRow("from inside the first") << "abc abc"
                                           << "abc" << 1 << 6 << none << 4;
    // The range covers 1 to 5, while the second "abc" would need to reach 6; the next row is one
    // longer and finds it.
    QTest::addRow("must end within the range") << "abcabc"
                                               << "abc" << 1 << 4 << none << -1;
    QTest::addRow("ends at the range's end") << "abcabc"
                                             << "abc" << 1 << 5 << none << 3;
    QTest::addRow("either case") << "ABC abc"
                                 << "abc" << 0 << 7 << none << 0;
    QTest::addRow("match case") << "ABC abc"
                                << "abc" << 0 << 7 << matchCase << 4;
    QTest::addRow("Polish letters in either case") << "\u0141\u00D3D\u0179 x"
                                                   << "\u0142\u00F3d\u017A" << 0 << 6 << none << 0;
    QTest::addRow("whole word") << "abcd abc"
                                << "abc" << 0 << 8 << wholeWord << 5;
    QTest::addRow("underscore belongs to the word") << "x_abc abc"
                                                    << "abc" << 0 << 9 << wholeWord << 6;
    // "ITEMS" and "Item" fail on case, and "items" at 11 fails because a letter follows the match,
    // which leaves 17.
    QTest::addRow("whole word and case") << "ITEMS Item items item"
                                         << "item" << 0 << 21 << (wholeWord | matchCase) << 17;
    QTest::addRow("a sign is a word of its own") << "a:=b"
                                                 << ":=" << 0 << 4 << wholeWord << 1;
    QTest::addRow("across a line break") << "end;\nbegin"
                                         << "d;\nb" << 0 << 10 << none << 2;
    QTest::addRow("across several line breaks") << "x\n\n\ny"
                                                << "x\n\n\ny" << 0 << 5 << none << 0;
    // Starting at 1 skips the first "ab"; the one at 3 runs on into "c", so only the last, after
    // the second break, is a whole word.
    QTest::addRow("whole word ends at a line break") << "ab\nabc\nab"
                                                     << "ab" << 1 << 8 << wholeWord << 7;
    QTest::addRow("the last character") << "abc"
                                        << "c" << 2 << 1 << none << 2;
    QTest::addRow("empty text is not found") << "abc"
                                             << "" << 0 << 3 << none << -1;
    QTest::addRow("start past the end") << "abc"
                                        << "c" << 5 << 3 << none << -1;
    QTest::addRow("negative start from the top") << "abc"
                                                 << "a" << -4 << 10 << none << 0;
    QTest::addRow("nothing left to search") << "abc"
                                            << "a" << 0 << 0 << none << -1;
}

void RichEditSearchTest::findText()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, options);
    QFETCH(int, expected);
    TRichEdit editor;
    setText(editor, text);
    QCOMPARE(editor.FindText(search, start, length, TSearchTypes::fromBits(unsigned(options))), expected);
}

void RichEditSearchTest::findTextBackward_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("expected");

    const int none = 0;
    const int wholeWord = 1;
    const int matchCase = 2;
    QTest::addRow("the last of several") << "abc abc abc"
                                         << "abc" << 0 << 11 << none << 8;
    QTest::addRow("must end within the range") << "abcabc"
                                               << "abc" << 0 << 5 << none << 0;
    QTest::addRow("must start within the range") << "abcabc"
                                                 << "abc" << 1 << 5 << none << 3;
    QTest::addRow("overlapping, the later one") << "aaaa"
                                                << "aa" << 0 << 4 << none << 2;
    QTest::addRow("match case") << "abc ABC"
                                << "abc" << 0 << 7 << matchCase << 0;
    QTest::addRow("whole word") << "abc abcd"
                                << "abc" << 0 << 8 << wholeWord << 0;
    // The character before the match ends the line above it.
    QTest::addRow("whole word after a line break") << "xab\nab\nxab"
                                                   << "ab" << 0 << 10 << wholeWord << 4;
    QTest::addRow("whole word, a word before the range") << "xab"
                                                         << "ab" << 1 << 2 << wholeWord << -1;
    QTest::addRow("across line breaks") << "end;\nbegin\nend;\nbegin"
                                        << "d;\nb" << 0 << 21 << none << 13;
    QTest::addRow("runs into the next paragraph") << "ab\ncd\nef"
                                                  << "b\nc" << 0 << 8 << none << 1;
    QTest::addRow("the first character") << "abc"
                                         << "a" << 0 << 1 << none << 0;
    QTest::addRow("empty text is not found") << "abc"
                                             << "" << 0 << 3 << none << -1;
    QTest::addRow("nothing before the start") << "abc"
                                              << "a" << 0 << 0 << none << -1;
    QTest::addRow("range past the end") << "abc abc"
                                        << "abc" << -3 << 20 << none << 4;
}

void RichEditSearchTest::findTextBackward()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, options);
    QFETCH(int, expected);
    TRichEdit editor;
    setText(editor, text);
    QCOMPARE(
        editor.FindTextBackward(search, start, length, TSearchTypes::fromBits(unsigned(options))), expected);
}

void RichEditSearchTest::findTextAgreesWithAPlainReading()
{
    // Short lines and long ones, so that matches start and end at every
    // place a paragraph can put them.
    QRandomGenerator random(20240611);
    const QString alphabet = QStringLiteral("aAb _:\n\n");
    // On either view of a page.
    TRichEdit rich;
    TRichEdit code;
    code.setCodeView(true);
    for (int round = 0; round < 300; ++round) {
        TRichEdit& editor = round % 2 ? code : rich;
        QString text;
        const int size = int(random.bounded(1, 60));
        for (int i = 0; i < size; ++i)
            text += alphabet[int(random.bounded(int(alphabet.size())))];
        setText(editor, text);
        QCOMPARE(editor.isCodeView(), &editor == &code);
        for (int query = 0; query < 20; ++query) {
            const int at = int(random.bounded(size));
            const int n = int(random.bounded(1, 5));
            QString search = text.mid(at, n);
            if (random.bounded(4) == 0)
                search[0] = alphabet[int(random.bounded(int(alphabet.size())))];
            const int start = int(random.bounded(-2, size + 2));
            const int length = int(random.bounded(0, size + 4));
            const TSearchTypes options = TSearchTypes::fromBits(random.bounded(4u));
            for (Toward toward : {Toward::End, Toward::Start}) {
                const int expected = plainFind(text, search, start, length, options, toward);
                const int found = toward == Toward::End
                    ? editor.FindText(search, start, length, options)
                    : editor.FindTextBackward(search, start, length, options);
                if (found != expected) {
                    qWarning() << "text" << text << "search" << search << "start" << start << "length"
                               << length << "options" << options.bits() << "backward"
                               << (toward == Toward::Start);
                    QCOMPARE(found, expected);
                }
            }
        }
    }
}

void RichEditSearchTest::findTextReadsBreaksInsideAParagraph()
{
    // A line break that does not end the paragraph is one character too.
    TRichEdit editor;
    QTextCursor cursor(editor.document());
    // The line separator stays within one block of the document, unlike "\n" in plain text, which
    // would start a new paragraph.
    cursor.insertText(QStringLiteral("end;") + QChar(QChar::LineSeparator) + QStringLiteral("begin"));
    QCOMPARE(editor.GetTextLen(), 10);
    QCOMPARE(editor.FindText(QStringLiteral(";\nb"), 0, 10, {}), 3);
    editor.setSelStart(3);
    editor.setSelLength(3);
    QCOMPARE(editor.SelText(), QStringLiteral(";\nb"));
}

void RichEditSearchTest::undoStepJoinsEditsAcrossTheEventLoop()
{
    TRichEdit editor;
    editor.show();
    QTest::keyClicks(&editor, QStringLiteral("one one one"));
    editor.setModified(false);
    int changes = 0;
    // Attached after the typing, so only the replacements are counted.
    editor.OnChange = [&](QObject*) { ++changes; };

    editor.BeginUndoStep();
    // "two" is as long as "one", so the later positions still hold after each replacement.
    for (int at : {0, 4, 8}) {
        editor.setSelStart(at);
        editor.setSelLength(3);
        editor.setSelText(QStringLiteral("two"));
        // Reported at once, though the document holds its own news back.
        QVERIFY(editor.Modified());
        QCOMPARE(editor.SelLength(), 0);
        QCOMPARE(editor.SelStart(), at + 3);
        // Lets queued events run while the step is open; they must neither close it nor report a
        // change a second time.
        QCoreApplication::processEvents();
    }
    QCOMPARE(changes, 3);
    editor.EndUndoStep();
    // Closing the step must not add an event for changes already reported one by one.
    QCOMPARE(changes, 3);
    QCOMPARE(editor.toPlainText(), QStringLiteral("two two two"));

    editor.Undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("one one one"));
    // The typing before the step is a step of its own.
    QVERIFY(editor.CanUndo());

    // Outside a step every replacement undoes by itself.
    editor.setSelStart(0);
    editor.setSelLength(3);
    editor.setSelText(QStringLiteral("six"));
    editor.setSelStart(4);
    editor.setSelLength(3);
    editor.setSelText(QStringLiteral("ten"));
    // Takes back only "ten"; had the two replacements been joined, "six" would be gone as well.
    editor.Undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("six one one"));
}

void RichEditSearchTest::selectionMovesWhilePaintingIsOff()
{
    TRichEdit editor;
    editor.show();
    // The window has to be on screen first, so that painting is really in progress when it is
    // switched off.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    setText(editor, QStringLiteral("alpha beta gamma"));
    int moves = 0;
    editor.OnSelectionChange = [&](QObject*) { ++moves; };

    editor.SetRedraw(false);
    QVERIFY(!editor.updatesEnabled());
    editor.setSelStart(6);
    editor.setSelLength(4);
    QCOMPARE(editor.SelText(), QStringLiteral("beta"));
    // Only that moves are reported at all is required here, not how many.
    QVERIFY(moves >= 1);
    editor.setSelText(QStringLiteral("delta"));
    // The caret ends behind the inserted text: 6 plus the five letters of "delta".
    QCOMPARE(editor.SelStart(), 11);

    editor.SetRedraw(true);
    QVERIFY(editor.updatesEnabled());
    // The control itself shows the selection the editor ended with.
    QCOMPARE(editor.textCursor().position(), 11);
    QCOMPARE(editor.toPlainText(), QStringLiteral("alpha delta gamma"));
}

QTEST_MAIN(RichEditSearchTest)
#include "tst_richeditsearch.moc"
