// The Edit menu offscreen: which commands its opening enables, what their
// keys then do or do not do, the clipboard commands, and the Font command
// with and without a selection.

#include "support/Documents.h"
#include "support/FormDriver.h"

#include "platform/application/TMenuItem.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/dialogs/TFontDialog.h"
#include "platform/richedit/TextLimits.h"
#include "platform/rtf/RtfCharFormat.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

using formdriver::Session;

namespace {

// Runs the form in a Session, sends it keys and menu actions, and compares the editor, the
// clipboard and the fonts with what each command should leave. Most tests press Ctrl+N first and
// work on that page as editor 0. The clipboard belongs to the whole application, so tests that
// depend on it first fill it with one of these contents, which data rows carry as an int. A
// dialog's answer has to be given before the key or action that opens the dialog, because the
// command runs through it before returning.
enum class Clipboard { Empty, Text, Picture };

void fillClipboard(Clipboard content)
{
    // For Empty the data stays without any format, but it is still set, so that it replaces
    // whatever an earlier test left.
    auto* data = new QMimeData;
    if (content == Clipboard::Text)
        data->setText(QStringLiteral("pasted"));
    // A picture alone offers no text, so the clipboard is filled and yet has nothing for a text
    // paste.
    if (content == Clipboard::Picture)
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Opens the Edit menu as a user does, and closes it again.
void openEditMenu(Session& s)
{
    // popup() returns at once, where exec() would wait for a choice. Showing the menu emits
    // aboutToShow, the moment at which commands can be enabled or disabled.
    QMenu* menu = s.form->mmEdit->menu();
    menu->popup(s.form->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

// A font that differs from the window's in all six values.
TFont courier()
{
    TFont font;
    font.Name = QStringLiteral("Courier New");
    font.setSize(12);
    // In RTF this is expected back as \fcharset238, and the fixed pitch set below as \fprq1.
    font.Charset = 238;
    font.Color = QColor(0x80, 0, 0);
    font.Style = {fsBold, fsStrikeOut};
    font.Pitch = fpFixed;
    return font;
}

// Turns attributes into a TFont, so that one comparison covers all the values of a font.
TFont attributes(TTextAttributes attributes)
{
    TFont font;
    attributes.AssignTo(font);
    return font;
}

// The real font dialog, confirmed with Return as it opened.
bool confirmAsOpened(TCommonDialog& dialog, QWidget* owner)
{
    // runQt() below does not return while the dialog is open, so the key press is scheduled
    // beforehand and runs in the dialog's own event loop.
    QTimer::singleShot(0, qApp, [] {
        QWidget* box = nullptr;
        // The timer may fire before the dialog is up, so the modal widget is waited for.
        QTRY_VERIFY((box = QApplication::activeModalWidget()));
        // The key goes to the widget with the focus, so the focus must first have moved into the
        // dialog.
        if (QTest::qWaitFor([box] { return box->isAncestorOf(QApplication::focusWidget()); }))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A dialog still open fails the test, and must not keep it waiting.
        if (box->isVisible()) {
            QFAIL("the font dialog did not take Return");
            box->close();
        }
    });
    return dialog.runQt(owner);
}

// A cursor reports the format of the character before it, hence the step of one: for position 4
// the cursor stands at 5 and reads character 4.
QTextCharFormat formatAt(TRichEdit* editor, int position)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

// Each test, and each row of a test with data, starts its own Session, so pages and find text do
// not carry over.
class EditCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void openingTheMenuEnablesWhatCanBeDone_data();
    void openingTheMenuEnablesWhatCanBeDone();
    void keysOfDisabledCommandsDoNothing_data();
    void keysOfDisabledCommandsDoNothing();
    void clipboardCommandsAndUndo();
    void openingTheMenuFocusesTheEditor();
    void fontWithoutSelectionBecomesTheDefault();
    void fontWithSelectionChangesOnlyTheSelection();
    void cancelledFontChangesNothing();
    void chosenCharsetAndPitchAreWrittenToRtf();
    void unchangedFontLeavesTheTextAsItWas_data();
    void unchangedFontLeavesTheTextAsItWas();
    void pastePastTheTextLimits_data();
    void pastePastTheTextLimits();
};

void EditCommandsTest::openingTheMenuEnablesWhatCanBeDone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selectBack"); // characters selected with Shift+Left
    QTest::addColumn<int>("clipboard");
    QTest::addColumn<QString>("findText");
    // The names stand in the order in which the test walks through the items, because the lists
    // are compared in order.
    QTest::addColumn<QStringList>("enabled");
    // Select All and Font are expected even on an empty page, and therefore in all the rows.
    QTest::addRow("new page") << "" << 0 << int(Clipboard::Empty) << ""
                              << QStringList {"mmSelectAll", "Font1"};
    QTest::addRow("typed") << "abc" << 0 << int(Clipboard::Empty) << ""
                           << QStringList {"mmUndo", "mmSelectAll", "Font1"};
    // Two steps back from the end of "abc" select "bc", which is what Cut and Copy need.
    QTest::addRow("selected") << "abc" << 2 << int(Clipboard::Empty) << ""
                              << QStringList {"mmUndo", "mmSelectAll", "mmCut", "mmCopy", "Font1"};
    QTest::addRow("text on the clipboard")
        << "" << 0 << int(Clipboard::Text) << "" << QStringList {"mmSelectAll", "mmPaste", "Font1"};
    // Paste goes by whether there is text, not by whether the clipboard holds anything.
    QTest::addRow("only a picture on the clipboard")
        << "" << 0 << int(Clipboard::Picture) << "" << QStringList {"mmSelectAll", "Font1"};
    QTest::addRow("find text") << "" << 0 << int(Clipboard::Empty) << "begin"
                               << QStringList {"mmSelectAll", "Font1", "mmFindAgain"};
}

void EditCommandsTest::openingTheMenuEnablesWhatCanBeDone()
{
    QFETCH(QString, typed);
    QFETCH(int, selectBack);
    QFETCH(int, clipboard);
    QFETCH(QString, findText);
    QFETCH(QStringList, enabled);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(typed);
    for (int i = 0; i < selectBack; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    fillClipboard(Clipboard(clipboard));
    // The text is put straight into the dialog object; no search has to run for Find Again to
    // become available.
    s.form->FindDialog1->FindText = findText;

    // The states are read after the menu was opened and closed, so they are those that the opening
    // set.
    openEditMenu(s);
    QStringList seen;
    for (TMenuItem* item : {s.form->mmUndo, s.form->mmSelectAll, s.form->mmCut, s.form->mmCopy,
             s.form->mmPaste, s.form->Font1, s.form->mmFindAgain}) {
        if (item->Enabled())
            seen << item->objectName();
    }
    // Comparing whole lists catches a command enabled by mistake as well as one left disabled.
    QCOMPARE(seen, enabled);
}

void EditCommandsTest::keysOfDisabledCommandsDoNothing_data()
{
    // The key without its Ctrl, which the test adds.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("clipboard");
    QTest::addColumn<QString>("item");
    // Text typed and then undone: nothing selected, nothing left to undo.
    QTest::addRow("Ctrl+Z, nothing to undo") << int(Qt::Key_Z) << int(Clipboard::Text) << "mmUndo";
    // With text on the clipboard, a cut or copy that wrongly ran could show as a changed
    // clipboard.
    QTest::addRow("Ctrl+X, nothing selected") << int(Qt::Key_X) << int(Clipboard::Text) << "mmCut";
    QTest::addRow("Ctrl+C, nothing selected") << int(Qt::Key_C) << int(Clipboard::Text) << "mmCopy";
    QTest::addRow("Ctrl+V, a picture") << int(Qt::Key_V) << int(Clipboard::Picture) << "mmPaste";
    QTest::addRow("Ctrl+V, nothing") << int(Qt::Key_V) << int(Clipboard::Empty) << "mmPaste";
}

void EditCommandsTest::keysOfDisabledCommandsDoNothing()
{
    QFETCH(int, key);
    QFETCH(int, clipboard);
    QFETCH(QString, item);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    // QTextEdit's setPlainText() clears the undo history, so the page has text and still nothing
    // to undo.
    editor->setPlainText(QStringLiteral("kept"));
    // The caret goes to 4, behind "kept", where a paste or cut that wrongly ran would be seen in
    // the text or in SelStart.
    s.key(Qt::Key_End);
    fillClipboard(Clipboard(clipboard));
    // The formats are kept as well as the text, since a picture and an empty clipboard both give
    // an empty text.
    const QStringList clipboardBefore = QGuiApplication::clipboard()->mimeData()->formats();

    // The menu is not opened first: the key alone has to find its command disabled.
    s.key(Qt::Key(key), Qt::ControlModifier);
    QVERIFY(!s.form->findChild<TMenuItem*>(item)->Enabled());
    QCOMPARE(editor->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(editor->SelStart(), 4);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), clipboardBefore);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard == int(Clipboard::Text) ? "pasted" : "");
}

void EditCommandsTest::clipboardCommandsAndUndo()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    fillClipboard(Clipboard::Empty);
    s.type(QStringLiteral("one two"));

    s.key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(editor->SelLength(), 7);
    s.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one two"));

    // End drops the selection and puts the caret at 7; three steps back then select 4 to 7, "two".
    s.key(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    s.key(Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one "));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two"));

    // The caret goes to the start, so the cut word lands before the rest: "two" and "one " give
    // "twoone ".
    s.key(Qt::Key_Home);
    s.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("twoone "));

    // Undo through the menu's key takes back the paste, then the cut.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one "));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one two"));

    // The menu's items do the same as their keys, each chosen from the
    // menu just opened.
    auto choose = [&](TMenuItem* item) {
        // Triggering a disabled action does nothing, so the steps below also prove that opening
        // the menu enabled the item.
        openEditMenu(s);
        item->action()->trigger();
    };
    choose(s.form->mmSelectAll);
    QCOMPARE(editor->SelLength(), 7);
    choose(s.form->mmCut);
    QCOMPARE(editor->toPlainText(), QString());
    choose(s.form->mmPaste);
    choose(s.form->mmPaste);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one twoone two"));
    // One Undo removes the second paste and leaves the first, so each paste must be an undo step
    // of its own.
    choose(s.form->mmUndo);
    QCOMPARE(editor->toPlainText(), QStringLiteral("one two"));

    // About is the hidden Help menu's, and does nothing.
    s.form->mmAbout->action()->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("one two"));
    // Covers the whole test, not just About: none of the commands above may have asked anything.
    QVERIFY(s.answerer.questions().isEmpty());
}

void EditCommandsTest::openingTheMenuFocusesTheEditor()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    // Takes the focus off the editor, or the last check would hold whatever the menu did.
    s.form->PageControl1->tabBar()->setFocus();
    QVERIFY(QApplication::focusWidget() != s.editor(0));
    openEditMenu(s);
    QCOMPARE(QApplication::focusWidget(), s.editor(0));
}

void EditCommandsTest::fontWithoutSelectionBecomesTheDefault()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    s.type(QStringLiteral("before"));
    // Taken before the command runs, to be compared with what the dialog is offered.
    const TFont window = attributes(editor->DefAttributes());
    QCOMPARE(window.Name, QStringLiteral("MS Sans Serif"));
    QCOMPARE(window.Height, -11);
    // What text without one of its own is saved with.
    QCOMPARE(window.Charset, charsetOfCodePage(systemAnsiCodePage()));
    QCOMPARE(window.Pitch, fpVariable);

    TFont offered;
    // The function runs in place of the dialog: it notes the font the dialog was given, puts in
    // the chosen one and returns true for OK. The cast relies on Font1 opening a TFontDialog.
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        auto& fonts = static_cast<TFontDialog&>(dialog);
        offered = fonts.Font;
        fonts.Font = courier();
        return true;
    });
    s.form->Font1->action()->trigger();
    // It opened on the font at the caret, the window's.
    QCOMPARE(offered, window);
    QCOMPARE(attributes(editor->DefAttributes()), courier());
    QCOMPARE(QApplication::focusWidget(), editor);
    // Text without a font of its own shows the new default; what is typed
    // next has it as well.
    QCOMPARE(QFontInfo(editor->document()->defaultFont()).family(), QStringLiteral("Liberation Mono"));
    // "before" takes positions 0 to 5, so character 8, checked below, is the "t" of "after".
    s.type(QStringLiteral("after"));
    QCOMPARE(attributes(editor->SelAttributes()), courier());
    QCOMPARE(rtfformat::charset(formatAt(editor, 8)), 238);
}

void EditCommandsTest::fontWithSelectionChangesOnlyTheSelection()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    s.type(QStringLiteral("abc def"));
    const TFont defaults = attributes(editor->DefAttributes());
    // Selected from right to left: the dialog still opens on the font of
    // the first selected character.
    QTextCursor cursor = editor->textCursor();
    // Makes the "d" of "def" bold. textCursor() returns a copy, so the editor's own selection is
    // not touched.
    cursor.setPosition(4);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    // Selects 4 to 7 with the caret at the left end, next to the unformatted space; an offer taken
    // from before the caret would lack the bold.
    s.key(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);

    TFont offered;
    s.answerer.answerDialog([&](TCommonDialog& dialog) {
        auto& fonts = static_cast<TFontDialog&>(dialog);
        offered = fonts.Font;
        fonts.Font = courier();
        return true;
    });
    s.form->Font1->action()->trigger();
    // The bold "d" differs from the defaults in its style alone, so that is the one value to
    // change here.
    TFont expectedOffer = defaults;
    expectedOffer.Style = {fsBold};
    QCOMPARE(offered, expectedOffer);

    // Bold is part of this although "e" and "f" do not have it: the attributes of a mixed
    // selection are those of its first character.
    QCOMPARE(attributes(editor->SelAttributes()), courier());
    QCOMPARE(attributes(editor->DefAttributes()), defaults);
    for (int i = 4; i < 7; ++i) {
        const QTextCharFormat f = formatAt(editor, i);
        QCOMPARE(f.fontFamilies().toStringList(), QStringList {"Courier New"});
        QCOMPARE(f.fontPointSize(), 12.0);
        QVERIFY(f.fontStrikeOut() && !f.fontItalic());
        // Bold came back as the dialog offered it, from the first character:
        // each character keeps its own.
        QCOMPARE(f.fontWeight() == QFont::Bold, i == 4);
        QCOMPARE(f.foreground().color(), QColor(0x80, 0, 0));
        QCOMPARE(rtfformat::charset(f), 238);
        QCOMPARE(rtfformat::pitch(f), rtfformat::FixedPitch);
    }
    // "abc" and the space must have no character set or family of their own, so that they keep
    // following the default font.
    for (int i = 0; i < 4; ++i) {
        const QTextCharFormat f = formatAt(editor, i);
        QVERIFY(!rtfformat::hasCharset(f) && !f.hasProperty(QTextFormat::FontFamilies));
    }
    QCOMPARE(QApplication::focusWidget(), editor);
}

void EditCommandsTest::cancelledFontChangesNothing()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    s.type(QStringLiteral("abc"));
    s.key(Qt::Key_Left, Qt::ShiftModifier);
    // Both fonts are noted, as a cancelled dialog may change neither the selected "c" nor the
    // default.
    const TFont selected = attributes(editor->SelAttributes());
    const TFont defaults = attributes(editor->DefAttributes());
    // With the focus on the tab bar, the last check shows that the command hands it to the editor
    // even when cancelled.
    s.form->PageControl1->tabBar()->setFocus();
    s.answerer.answerDialog([](TCommonDialog& dialog) {
        // The dialog's font is changed before the refusal, so a command that read it regardless of
        // the answer would be caught.
        static_cast<TFontDialog&>(dialog).Font = courier();
        return false;
    });
    s.form->Font1->action()->trigger();
    QCOMPARE(attributes(editor->SelAttributes()), selected);
    QCOMPARE(attributes(editor->DefAttributes()), defaults);
    QCOMPARE(QApplication::focusWidget(), editor);
}

void EditCommandsTest::chosenCharsetAndPitchAreWrittenToRtf()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("plain chosen"));
    // Six steps back select "chosen", positions 6 to 12, and leave "plain " as it was.
    for (int i = 0; i < 6; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    s.answerer.answerDialog([](TCommonDialog& dialog) {
        static_cast<TFontDialog&>(dialog).Font = courier();
        return true;
    });
    s.form->Font1->action()->trigger();

    // Saved as RTF, the font table entry of the chosen face declares its
    // character set and pitch.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.rtf"));
    documents::answerSaveAs(s, path, 2);
    s.key(Qt::Key_F12);
    const QByteArray rtf = documents::readFile(path);
    // The semicolon ends a name in the RTF font table, so this finds the table's entry and not the
    // same words in the text.
    const qsizetype face = rtf.indexOf("Courier New;");
    QVERIFY2(face > 0, rtf.constData());
    // Searching backwards from the name finds the start of its own entry; what lies between the
    // two is the declaration, without the entries of other fonts.
    const qsizetype entry = rtf.lastIndexOf("{\\f", face);
    const QByteArray declaration = rtf.mid(entry, face - entry);
    QVERIFY2(declaration.contains("\\fcharset238"), declaration.constData());
    QVERIFY2(declaration.contains("\\fprq1"), declaration.constData());

    // Opened again (under another name: the same file would bring its own
    // page to the front), the text has them.
    const QString again = dir.filePath(QStringLiteral("chosen-again.rtf"));
    QVERIFY(QFile::copy(path, again));
    documents::openThroughMenu(s, again);
    QCOMPARE(s.pageCount(), 2);
    // Character 7 is the "h" of "chosen", and character 1, checked below, the "l" of "plain".
    const QTextCharFormat f = formatAt(s.editor(1), 7);
    QCOMPARE(rtfformat::charset(f), 238);
    QCOMPARE(rtfformat::pitch(f), rtfformat::FixedPitch);
    // The plain text may come back with a character set from the file's font table, as long as it
    // is not the chosen one.
    QVERIFY(!rtfformat::hasCharset(formatAt(s.editor(1), 1))
        || rtfformat::charset(formatAt(s.editor(1), 1)) != 238);
}

void EditCommandsTest::unchangedFontLeavesTheTextAsItWas_data()
{
    QTest::addColumn<QByteArray>("pascal"); // the page's source, else a new page typed into
    QTest::addColumn<bool>("selectAll");
    QTest::addRow("typed, all selected") << QByteArray() << true;
    QTest::addRow("typed, nothing selected") << QByteArray() << false;
    // Coloured source has runs of several formats, which applying one font to the whole selection
    // could level.
    QTest::addRow("coloured source, all selected")
        << QByteArray("unit Hello;\n{ greets }\ninterface\nconst S = 'hi';\nimplementation\nend.\n") << true;
}

void EditCommandsTest::unchangedFontLeavesTheTextAsItWas()
{
    QFETCH(QByteArray, pascal);
    QFETCH(bool, selectAll);
    QTemporaryDir dir;
    Session s;
    QVERIFY(s.active());
    if (pascal.isEmpty()) {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.type(QStringLiteral("hello font"));
    } else {
        // The scheme is installed before the file is opened, so that the page is coloured as it
        // loads.
        documents::installScheme();
        const QString source = dir.filePath(QStringLiteral("Hello.pas"));
        QVERIFY(documents::writeFile(source, pascal));
        documents::openThroughMenu(s, source);
        QCOMPARE(s.pageCount(), 1);
    }
    TRichEdit* editor = s.editor(0);
    const QString before = dir.filePath(QStringLiteral("before.rtf"));
    // This save gives the bytes to compare with and leaves the page unmodified, without which the
    // later check of Modified() would say nothing about the Font command.
    documents::answerSaveAs(s, before, 2);
    s.key(Qt::Key_F12);
    QVERIFY(!editor->Modified());

    if (selectAll)
        s.key(Qt::Key_A, Qt::ControlModifier);
    else
        s.key(Qt::Key_End, Qt::ControlModifier);
    // What is typed next would have this.
    const QTextCharFormat typing = editor->currentCharFormat();
    // The real dialog runs here, so a value that it cannot hold or rounds on the way would come
    // back changed.
    s.answerer.answerDialog([&](TCommonDialog& dialog) { return confirmAsOpened(dialog, s.form.get()); });
    s.form->Font1->action()->trigger();
    QVERIFY(!editor->Modified());
    QCOMPARE(editor->currentCharFormat(), typing);

    const QString after = dir.filePath(QStringLiteral("after.rtf"));
    documents::answerSaveAs(s, after, 2);
    s.key(Qt::Key_F12);
    // Comparing the saved bytes also catches formatting that was added without marking the page as
    // modified.
    QCOMPARE(documents::readFile(after), documents::readFile(before));
}

// Both slots defined below are declared in the class above, so main can stand before them.
QTEST_MAIN(EditCommandsTest)
void EditCommandsTest::pastePastTheTextLimits_data()
{
    const int longest = TextLimits::maxParagraphLength;
    // How many lines of the default font fit into the greatest height. The spacing is rounded up
    // first, so one of 12.3 would count as 13.
    const int lines
        = int(TextLimits::maxDocumentHeight / std::ceil(QFontMetricsF(TFont().toQFont()).lineSpacing()));
    const QString tooLong = QStringLiteral("Cannot insert the text: a line would be %1 characters long, "
                                           "longer than the %2 characters a line may "
                                           "have.");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected"); // characters at the end of the text, selected before the paste
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("error"); // empty: the paste is made
    // The line's length less 3, plus the 3 pasted characters, is exactly the limit, which is still
    // allowed.
    QTest::addRow("line just long enough") << QString(longest - 3, 'x') << 0 << "abc"
                                           << "";
    // One character more to begin with gives the limit plus 1, the number the message has to name.
    QTest::addRow("line one too long")
        << QString(longest - 2, 'x') << 0 << "abc" << tooLong.arg(longest + 1).arg(longest);
    // The two selected characters go before the three come in: limit - 1 - 2 + 3 is the limit
    // again. Counting without the selection would refuse this paste.
    QTest::addRow("selection replaced") << QString(longest - 1, 'x') << 2 << "abc"
                                        << "";
    // "ab" joins the line and makes it limit - 1 + 2, one too long; "cd" starts a line of its own
    // and does not count towards it.
    QTest::addRow("first pasted line joins the line")
        << QString(longest - 1, 'x') << 0 << "ab\ncd" << tooLong.arg(longest + 1).arg(longest);
    // The long line stands between two line ends, so it is refused for its own length and not for
    // what it joins.
    QTest::addRow("pasted line alone too long")
        << "x" << 0 << "a\n" + QString(longest + 1, 'y') + "\nb" << tooLong.arg(longest + 1).arg(longest);
    QTest::addRow("lines that fit") << "" << 0 << QString(lines / 2, '\n') << "";
    // As many line ends as lines fit make one line more than that, the number expected in the
    // message. The expected text stops there, as the test compares beginnings.
    QTest::addRow("too many lines")
        << "x" << 0 << QString(lines, '\n')
        << QStringLiteral("Cannot insert the text: the document's %1 lines would be").arg(lines + 1);
}

void EditCommandsTest::pastePastTheTextLimits()
{
    QFETCH(QString, text);
    QFETCH(int, selected);
    QFETCH(QString, pasted);
    QFETCH(QString, error);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    TRichEdit* editor = s.editor(0);
    editor->setPlainText(text);
    // Cleared so that Modified() afterwards tells whether the paste changed the page.
    editor->setModified(false);
    // The caret must be at the end before the selection is made, because the rows count their
    // selected characters from there.
    editor->moveCursor(QTextCursor::End);
    for (int i = 0; i < selected; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    auto* data = new QMimeData;
    data->setText(pasted);
    QGuiApplication::clipboard()->setMimeData(data);
    // The error box opens while the key is handled, so its answer has to be ready before; rows
    // without an error must not ask at all.
    if (!error.isEmpty())
        s.answerer.answer(mrOk);

    s.key(Qt::Key_V, Qt::ControlModifier);

    if (error.isEmpty()) {
        QVERIFY(s.answerer.questions().isEmpty());
        // The pasted text takes the place of the selected characters at the end; with none
        // selected, it is simply added.
        QCOMPARE(editor->toPlainText(), text.chopped(selected) + pasted);
        QVERIFY(editor->Modified());
        return;
    }
    // Refused whole, with the reason, and the page as it was.
    QCOMPARE(s.answerer.questions().size(), 1);
    QCOMPARE(s.answerer.questions()[0].kind, QStringLiteral("Error"));
    QVERIFY2(s.answerer.questions()[0].text.startsWith(error), qPrintable(s.answerer.questions()[0].text));
    QCOMPARE(editor->toPlainText(), text);
    QVERIFY(!editor->Modified());
    // The editor goes on as before.
    s.type(QStringLiteral("z"));
    QVERIFY(editor->toPlainText().endsWith(u'z'));
}

#include "tst_editcommands.moc"
