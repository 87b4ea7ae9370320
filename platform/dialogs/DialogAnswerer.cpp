/*
 * Sends message boxes, common dialogs and beeps to the installed answerer, or to a Qt one when
 * none is installed. A single unguarded pointer holds the choice, and current() reads it at each
 * call, so a replacement takes effect from the next question. For a message box the Qt answerer
 * builds the buttons from a table, waits, and maps the clicked one to a modal result; for a common
 * dialog it hands control back to the dialog's own runQt.
 */
#include "platform/dialogs/DialogAnswerer.h"

#include "platform/dialogs/BoxWindow.h"
#include "platform/dialogs/TCommonDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

// Null means the Qt answerer. The object is not owned, so it must be uninstalled before it is
// destroyed.
DialogAnswerer* installed = nullptr;

QtDialogAnswerer& qtAnswerer()
{
    // Built at first use, so it does not depend on the order in which static objects are
    // initialised.
    static QtDialogAnswerer answerer;
    return answerer;
}

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonText {
    TMsgDlgBtn button;
    const char* text;
    QMessageBox::ButtonRole role;
};

// In the order the buttons stand in the box.
constexpr ButtonText buttonTexts[] = {
    {mbYes, "&Yes", QMessageBox::YesRole},
    {mbNo, "&No", QMessageBox::NoRole},
    {mbOK, "OK", QMessageBox::AcceptRole},
    {mbCancel, "Cancel", QMessageBox::RejectRole},
    {mbAbort, "&Abort", QMessageBox::RejectRole},
    {mbRetry, "&Retry", QMessageBox::AcceptRole},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole},
    {mbAll, "&All", QMessageBox::YesRole},
    {mbNoToAll, "N&o to All", QMessageBox::NoRole},
    {mbYesToAll, "Yes to &All", QMessageBox::YesRole},
    {mbHelp, "&Help", QMessageBox::HelpRole},
};

} // namespace

DialogAnswerer& DialogAnswerer::current()
{
    return installed ? *installed : qtAnswerer();
}

DialogAnswerer* DialogAnswerer::install(DialogAnswerer* answerer)
{
    // May return null, which is itself valid to install again; ScopedDialogAnswerer relies on this
    // to restore the Qt answerer.
    return std::exchange(installed, answerer);
}

int QtDialogAnswerer::messageBox(const MessageRequest& request)
{
    QMessageBox box(iconOf(request.type), request.title, request.text, QMessageBox::NoButton, boxOwner());
    // Must come before exec, which shows the box.
    prepareBoxWindow(box);
    TMsgDlgButtons buttons = request.buttons.isEmpty() ? TMsgDlgButtons {mbOK} : request.buttons;
    const TMsgDlgBtn dismiss = dismissButton(buttons);
    // The dismissing button has to exist in the box to serve as its escape button. Yes and No
    // dismiss as No, so nothing is added; Abort and Retry dismiss as OK, so an OK button joins
    // them.
    if (!buttons.contains(dismiss))
        buttons += dismiss;
    QList<std::pair<QAbstractButton*, TMsgDlgBtn>> added;
    for (const ButtonText& b : buttonTexts) {
        if (!buttons.contains(b.button))
            continue;
        QPushButton* button = box.addButton(QString::fromLatin1(b.text), b.role);
        added.append({button, b.button});
        if (b.button == dismiss)
            box.setEscapeButton(button);
    }
    // The first match in table order is the default, whatever order the caller named the buttons
    // in: Yes for a Yes and No box.
    if (!added.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(added.first().first));
    box.exec();
    for (const auto& [button, which] : added) {
        if (box.clickedButton() == button)
            return modalResultOf(which);
    }
    // Reached when the clicked button is none of those added here.
    return modalResultOf(dismiss);
}

bool QtDialogAnswerer::execute(TCommonDialog& dialog)
{
    return dialog.runQt(dialog.ownerWidget());
}

void DialogAnswerer::beep(unsigned /*type*/)
{
    // The desktop has one bell for every kind.
    QApplication::beep();
}
