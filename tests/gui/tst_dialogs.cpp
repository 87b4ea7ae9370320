// Message boxes and common dialogs through the answerer: the real Qt boxes
// as a user meets them, and the scripted answerer that other tests rely on.

#include "platform/dialogs/DialogAnswerer.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/dialogs/TFontDialog.h"
#include "platform/dialogs/TOpenDialog.h"
#include "platform/dialogs/TPrintDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Runs `act` on the modal box as soon as it is up.
void whenBoxShows(std::function<void(QMessageBox*)> act)
{
    // The box blocks its caller in a nested event loop, so this must be called before the box is
    // opened: the timer only fires once that loop runs. `act` is captured by copy because
    // whenBoxShows() has returned by then.
    QTimer::singleShot(0, qApp, [act] {
        QMessageBox* box = nullptr;
        // The timer may fire before the box is the active modal widget, so this polls. On failure
        // the macro returns from the lambda, and `act` is never handed a null box.
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        act(box);
    });
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table of
// rows for the slot it is named after, which then runs once per row.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void boxesAreTitledByKindAndDismissedAsCancel_data();
    void boxesAreTitledByKindAndDismissedAsCancel();
    void chosenButtonIsTheResult();
    void scriptedAnswererRecordsAndAnswers();
    void findDialogButtonsCopyTheFieldsFirst();
    void windowsFacesDrawAsTheirMetricCompatibleFaces();
    void fontDialogOffersColourScriptAndEffects();
    void fontDialogAnswersReturnAndEscape_data();
    void fontDialogAnswersReturnAndEscape();
    void printDialogOffersPagesAndAFileButNoSelection();
    void printerSetupChangesThePrinterOfLaterJobs();
};

void DialogsTest::boxesAreTitledByKindAndDismissedAsCancel_data()
{
    // Enumerators and the button set travel as plain integers, which test columns hold without any
    // type registration; the test turns them back into their own types.
    QTest::addColumn<int>("type");
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("closeBox"); // else Escape
    // The rows pin down what dismissing a box answers: mrCancel where there is a Cancel button,
    // mrNo for Yes and No alone, and mrOk where OK is the only button.
    QTest::addColumn<int>("result");
    QTest::addRow("error, OK, Escape")
        << int(mtError) << TMsgDlgButtons {mbOK}.bits() << "Error" << false << int(mrOk);
    QTest::addRow("confirm, Yes No Cancel, Escape")
        << int(mtConfirmation) << TMsgDlgButtons {mbYes, mbNo, mbCancel}.bits() << "Confirm" << false
        << int(mrCancel);
    QTest::addRow("confirm, Yes No Cancel, close box")
        << int(mtConfirmation) << TMsgDlgButtons {mbYes, mbNo, mbCancel}.bits() << "Confirm" << true
        << int(mrCancel);
    QTest::addRow("warning, Yes No, Escape")
        << int(mtWarning) << TMsgDlgButtons {mbYes, mbNo}.bits() << "Warning" << false << int(mrNo);
    QTest::addRow("information, OK Cancel, close box")
        << int(mtInformation) << TMsgDlgButtons {mbOK, mbCancel}.bits() << "Information" << true
        << int(mrCancel);
}

void DialogsTest::boxesAreTitledByKindAndDismissedAsCancel()
{
    QFETCH(int, type);
    QFETCH(unsigned, buttons);
    QFETCH(QString, title);
    QFETCH(bool, closeBox);
    QFETCH(int, result);
    TMsgDlgButtons set;
    // Bit b of the mask stands for the button whose enumerator is b, so the loop relies on mbYes
    // and mbHelp being the lowest and highest button. A mask with only the bits of mbYes and mbNo
    // set gives back {mbYes, mbNo}.
    for (int b = mbYes; b <= mbHelp; ++b) {
        if (buttons & (1u << b))
            set += TMsgDlgBtn(b);
    }

    QString seenTitle, seenText;
    Qt::WindowFlags seenFlags;
    // Capturing locals by reference is sound here because MessageDlg() does not return until the
    // box is closed, so this frame outlives the lambda's work. The title, text and flags are
    // copied out now, as the box is not to be touched after that.
    whenBoxShows([&](QMessageBox* box) {
        seenTitle = box->windowTitle();
        seenText = box->text();
        // The native window's flags are what the window system was really asked for; the widget's
        // own flags serve only when no native window exists.
        seenFlags = box->windowHandle() ? box->windowHandle()->flags() : box->windowFlags();
        if (closeBox)
            box->close();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    const int answer
        = MessageDlg(QStringLiteral("File: a.pas*, has changed. Save now?"), TMsgDlgType(type), set);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, QStringLiteral("File: a.pas*, has changed. Save now?"));
    QCOMPARE(answer, result);
    // A dialog's decorations: a title and a close box, nothing to minimise
    // or maximise it with.
    QCOMPARE(seenFlags & Qt::WindowType_Mask, Qt::Dialog);
    // testFlags() wants all three bits at once. CustomizeWindowHint is the one that switches off
    // the default decorations, so that only those named are shown.
    QVERIFY(seenFlags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
    QVERIFY(!(seenFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void DialogsTest::chosenButtonIsTheResult()
{
    whenBoxShows([](QMessageBox* box) {
        // The button is found by its caption, mnemonic included, as a user would pick it. Clicking
        // it ends the box, and with it the MessageDlg() call that is waiting below.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QLatin1String("&No"))
                b->click();
        }
    });
    QCOMPARE(MessageDlg(QStringLiteral("?"), mtConfirmation, {mbYes, mbNo, mbCancel}), int(mrNo));
}

void DialogsTest::scriptedAnswererRecordsAndAnswers()
{
    ScriptedAnswerer answerer;
    // Declared after the answerer, so it is destroyed first and the installed pointer does not
    // outlive the object it points to.
    ScopedDialogAnswerer installed(&answerer);
    TOpenDialog open(nullptr);
    TFindDialog find(nullptr);

    // Answers are used up in the order they are queued: mrYes goes to the message box, the
    // callback to the open dialog. The find dialog shown between them takes none.
    answerer.answer(mrYes);
    answerer.answerDialog([](TCommonDialog& d) {
        // The cast is only right while the queue order holds: this callback has to reach the
        // TOpenDialog and no other dialog. What it returns becomes the result of Execute().
        static_cast<TOpenDialog&>(d).FileName = QStringLiteral("/tmp/Unit1.pas");
        return true;
    });
    QCOMPARE(MessageDlg(QStringLiteral("Save?"), mtConfirmation, {mbYes, mbNo}), int(mrYes));
    QVERIFY(find.Execute()); // modeless: shown, answers nothing
    QVERIFY(open.Execute());
    QCOMPARE(open.FileName, QStringLiteral("/tmp/Unit1.pas"));
    // Both queued answers are gone and nothing is listed as unanswered, so the modeless find
    // dialog neither took an answer nor counted as lacking one.
    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY(answerer.unanswered().isEmpty());

    // Nothing queued: recorded as unanswered and dismissed.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^unanswered")));
    // One call for each of the two unanswered questions below. An ignored message is matched once,
    // and Qt Test fails the test if an expected message does not arrive.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^unanswered")));
    QCOMPARE(MessageDlg(QStringLiteral("Again?"), mtConfirmation, {mbYes, mbNo, mbCancel}), int(mrCancel));
    QVERIFY(!open.Execute());
    QCOMPARE(answerer.unanswered().size(), 2);

    // Five in all: the "Save?" box, the find dialog, the open dialog, the "Again?" box and the
    // open dialog once more. Answered or not, each is recorded in the order it was asked. For a
    // message box the kind is that of the box, for a common dialog it is the class name.
    QCOMPARE(answerer.questions().size(), 5);
    QCOMPARE(answerer.questions()[0].kind, QStringLiteral("Confirm"));
    QCOMPARE(answerer.questions()[0].title, QStringLiteral("Confirm"));
    QCOMPARE(answerer.questions()[0].text, QStringLiteral("Save?"));
    QCOMPARE(answerer.questions()[0].buttons, TMsgDlgButtons({mbYes, mbNo}));
    QCOMPARE(answerer.questions()[1].kind, QStringLiteral("TFindDialog"));
    QCOMPARE(answerer.questions()[2].kind, QStringLiteral("TOpenDialog"));
}

void DialogsTest::findDialogButtonsCopyTheFieldsFirst()
{
    QWidget owner;
    TReplaceDialog dialog(&owner);
    dialog.FindText = QStringLiteral("old");
    // Both signals belong to TFindDialog, so the spies on a TReplaceDialog listen to what it
    // inherits.
    QSignalSpy finds(&dialog, &TFindDialog::find);
    QSignalSpy replaces(&dialog, &TFindDialog::replace);
    QVERIFY(dialog.Execute());
    QVERIFY(dialog.isShowing());
    QVERIFY(dialog.Execute()); // a second time only brings it forward

    // The window is looked up by title among the visible top-level widgets. The first widget is a
    // fallback that keeps the pointer usable; should it be the wrong one, the field count below
    // tells.
    QWidget* box = QApplication::topLevelWidgets().value(0);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QLatin1String("Replace"))
            box = w;
    }
    const QList<QLineEdit*> fields = box->findChildren<QLineEdit*>();
    // A mismatch returns from the test here, which keeps the indexes below in range. The search
    // field comes first and the replacement second, as the "old" set beforehand confirms.
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0]->text(), QStringLiteral("old"));
    fields[0]->setText(QStringLiteral("begin"));
    fields[1]->setText(QStringLiteral("end"));
    QPushButton* replaceAll = nullptr;
    QPushButton* findNext = nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Replace &All"))
            replaceAll = b;
        if (b->text() == QLatin1String("&Find Next"))
            findNext = b;
    }
    QVERIFY(replaceAll && findNext);

    // The fields were edited behind the dialog's back, so FindText still held "old" until this
    // click. Afterwards both properties hold what is in the fields, and frReplaceAll tells a
    // handler of replace() which button was pressed.
    replaceAll->click();
    QCOMPARE(replaces.size(), 1);
    QCOMPARE(dialog.FindText, QStringLiteral("begin"));
    QCOMPARE(dialog.ReplaceText, QStringLiteral("end"));
    QVERIFY(dialog.Options.contains(frReplaceAll));
    findNext->click();
    QCOMPARE(finds.size(), 1);
    // Find Next has to take the flag off again, or a handler would still see the earlier Replace
    // All in Options.
    QVERIFY(!dialog.Options.contains(frReplaceAll));
    dialog.CloseDialog();
    QVERIFY(!dialog.isShowing());
}

void DialogsTest::windowsFacesDrawAsTheirMetricCompatibleFaces()
{
    // The substitution can only be seen where the substitute is installed, so the test is skipped
    // rather than failed on other machines.
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
        QSKIP("Liberation Sans is not installed (fonts-liberation)");
    // Whatever sans serif the machine's own configuration prefers.
    QCOMPARE(QFontInfo(TFont().toQFont()).family(), QStringLiteral("Liberation Sans"));
    // A different spelling from the "MS Sans Serif" of the default TFont, and one that needs its
    // own mapping. QFontInfo reports the face really used, where QFont would just repeat the name
    // asked for.
    QFont highlighterFace(QStringLiteral("MS SansSerif"));
    QCOMPARE(QFontInfo(highlighterFace).family(), QStringLiteral("Liberation Sans"));
    // A face the machine has is left as it is.
    QFont mono(QStringLiteral("Liberation Mono"));
    QCOMPARE(QFontInfo(mono).family(), QStringLiteral("Liberation Mono"));
}

void DialogsTest::fontDialogOffersColourScriptAndEffects()
{
    // The real dialog, as the user works it.
    const TFont original; // MS Sans Serif, 8 points, default character set
    // Runs one real dialog from start to end: sets the font, queues `act` for when the dialog is
    // up, blocks in Execute(), then returns the result together with the font the dialog holds
    // afterwards. Without a second argument it starts from the default font, equal to `original`.
    auto run = [&](std::function<void(QDialog*)> act, const TFont& font = TFont()) {
        TFontDialog dialog(nullptr);
        dialog.Font = font;
        QTimer::singleShot(0, qApp, [act] {
            QDialog* box = nullptr;
            QTRY_VERIFY((box = qobject_cast<QDialog*>(QApplication::activeModalWidget())));
            act(box);
        });
        const bool confirmed = dialog.Execute();
        return std::make_pair(confirmed, dialog.Font);
    };
    auto press = [](QDialog* box, QDialogButtonBox::StandardButton which) {
        box->findChild<QDialogButtonBox*>()->button(which)->click();
    };

    // Left alone, everything comes back as it went in, the face that this
    // system stands in for included.
    auto [kept, unchanged] = run([&](QDialog* box) { press(box, QDialogButtonBox::Ok); });
    QVERIFY(kept);
    QCOMPARE(unchanged, original);
    // A bold face that stands in for another shows in its regular style.
    TFont source;
    // All of the font's values are set here, so that one the dialog drops or resets on its way
    // through shows in the comparison.
    source.Name = QStringLiteral("Courier New");
    source.setSize(10);
    source.Style = {fsBold, fsItalic, fsUnderline};
    source.Charset = 0;
    source.Color = QColor(0x80, 0, 0);
    source.Pitch = fpFixed;
    auto [keptSource, unchangedSource] = run([&](QDialog* box) { press(box, QDialogButtonBox::Ok); }, source);
    QVERIFY(keptSource);
    QCOMPARE(unchangedSource, source);

    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPointSize(12);
    mono.setBold(true);
    mono.setItalic(true);
    mono.setUnderline(true);
    mono.setStrikeOut(true);
    // Makes the same choices for the confirmed and the cancelled run. A failed QVERIFY leaves only
    // this lambda; the caller still presses its button, so the dialog does not stay open.
    auto choose = [&](QDialog* box) {
        QFontDialog* fonts = box->findChild<QFontDialog*>();
        QVERIFY(fonts);
        fonts->setCurrentFont(mono);
        auto* color = box->findChild<QComboBox*>(QStringLiteral("Color"));
        auto* script = box->findChild<QComboBox*>(QStringLiteral("Script"));
        QVERIFY(color && script);
        // findText() gives -1 for a missing entry, which would clear the combo box; the colour and
        // character set compared below would then not match.
        color->setCurrentIndex(color->findText(QStringLiteral("Red")));
        script->setCurrentIndex(script->findText(QStringLiteral("Central European")));
    };
    auto [confirmed, chosen] = run([&](QDialog* box) {
        choose(box);
        press(box, QDialogButtonBox::Ok);
    });
    QVERIFY(confirmed);
    QCOMPARE(chosen.Name, QStringLiteral("Liberation Mono"));
    QCOMPARE(chosen.Size(), 12);
    QCOMPARE(chosen.Style, TFontStyles({fsBold, fsItalic, fsUnderline, fsStrikeOut}));
    QCOMPARE(chosen.Color, QColor(Qt::red));
    // Nothing sets 238 directly: it is what picking "Central European" comes to. The pitch is not
    // picked either, and follows from the fixed-width face.
    QCOMPARE(chosen.Charset, 238);
    QCOMPARE(chosen.Pitch, fpFixed);

    // The same changes are made and then abandoned, so the font coming back as `original` shows
    // that Execute() writes Font only when confirmed.
    auto [cancelled, after] = run([&](QDialog* box) {
        choose(box);
        press(box, QDialogButtonBox::Cancel);
    });
    QVERIFY(!cancelled);
    QCOMPARE(after, original);
}

void DialogsTest::fontDialogAnswersReturnAndEscape_data()
{
    QTest::addColumn<bool>("inSizeField"); // else in the font list, where it opens
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("size");
    // Size 8 is what the dialog starts with. A row that types 14 and then presses Escape still
    // expects 8, because the typed size must be dropped along with the dialog.
    QTest::addRow("Escape in the font list") << false << "" << int(Qt::Key_Escape) << false << 8;
    QTest::addRow("Return in the font list") << false << "" << int(Qt::Key_Return) << true << 8;
    QTest::addRow("Return in the size field") << true << "14" << int(Qt::Key_Return) << true << 14;
    QTest::addRow("Enter in the size field") << true << "14" << int(Qt::Key_Enter) << true << 14;
    QTest::addRow("Escape in the size field") << true << "14" << int(Qt::Key_Escape) << false << 8;
}

void DialogsTest::fontDialogAnswersReturnAndEscape()
{
    QFETCH(bool, inSizeField);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    QFETCH(int, size);
    TFontDialog dialog(nullptr);
    const TFont original = dialog.Font;
    // Starts as false, so if the dialog never comes up and the guard below is never set, the check
    // after Execute() still fails.
    bool closedByKey = false;
    QTimer::singleShot(0, qApp, [&] {
        QDialog* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QDialog*>(QApplication::activeModalWidget())));
        // Whatever the key did, the dialog is ended so that the test goes on.
        const auto end = qScopeGuard([&] {
            // The guard runs however the lambda is left, including by a failed QVERIFY. Visibility
            // is read before Cancel is clicked, so a dialog ended here is not mistaken for one
            // closed by the key.
            closedByKey = !box->isVisible();
            if (!closedByKey)
                box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        // Keyboard focus may arrive after the dialog has become the modal widget, so this waits
        // until it is on something inside the dialog.
        QTRY_VERIFY(box->isAncestorOf(QApplication::focusWidget()));
        QWidget* target = QApplication::focusWidget();
        QVERIFY(qobject_cast<QAbstractItemView*>(target));
        if (inSizeField) {
            for (QLineEdit* field : box->findChildren<QLineEdit*>()) {
                // The size field is told from the dialog's other line edits by being editable and
                // having a validator. If none matches, `target` is still the list and the cast
                // below fails.
                if (!field->isReadOnly() && field->validator())
                    target = field;
            }
            QVERIFY(qobject_cast<QLineEdit*>(target));
            target->setFocus();
            // Selects the old size first, so that the typed 14 replaces the 8 instead of being
            // joined to it.
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(target, typed);
        }
        // The numeric pad's Enter is a key of its own and real key events for it carry the keypad
        // modifier, so the test sends both.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    });
    QCOMPARE(dialog.Execute(), confirmed);
    QVERIFY(closedByKey);
    // Only the size may differ from the start: a face, style or colour altered by confirming would
    // fail the comparison too.
    TFont expected = original;
    expected.setSize(size);
    QCOMPARE(dialog.Font, confirmed ? expected : original);
}

void DialogsTest::printDialogOffersPagesAndAFileButNoSelection()
{
    // The real dialog, set up as the window's print dialog is.
    TPrintDialog dialog(nullptr);
    dialog.Collate = true;
    // Selection is left out on purpose for the last check below. Collating has no entry here, as
    // it is asked for through Collate.
    dialog.Options = {poPrintToFile, poPageNums};
    QAbstractPrintDialog::PrintDialogOptions offered;
    QTimer::singleShot(0, qApp, [&offered] {
        QPrintDialog* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())));
        // The options are copied while the dialog is up, since Execute() returns only after
        // reject() and the box is not used beyond that.
        offered = box->options();
        box->reject();
    });
    QVERIFY(!dialog.Execute());
    QVERIFY(offered.testFlag(QAbstractPrintDialog::PrintToFile));
    QVERIFY(offered.testFlag(QAbstractPrintDialog::PrintPageRange));
    QVERIFY(offered.testFlag(QAbstractPrintDialog::PrintCollateCopies));
    QVERIFY(!offered.testFlag(QAbstractPrintDialog::PrintSelection));
}

void DialogsTest::printerSetupChangesThePrinterOfLaterJobs()
{
    // Starts from a known size, so that A5 at the end can only come from the dialog.
    Printer().setPageSize(QPageSize(QPageSize::A4));
    TPrinterSetupDialog dialog(nullptr);
    QTimer::singleShot(0, qApp, [] {
        QPageSetupDialog* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())));
        // The combo box is part of Qt's own page setup form and is reached by its object name; if
        // Qt names it otherwise, the check below reports it.
        auto* paper = box->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        QVERIFY(paper);
        paper->setCurrentIndex(paper->findText(QStringLiteral("A5")));
        box->accept();
    });
    QVERIFY(dialog.Execute());
    // Printer() is called anew instead of keeping a reference from before, which is how a later
    // job would come by the setting.
    QCOMPARE(Printer().pageLayout().pageSize().id(), QPageSize::A5);
}

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
