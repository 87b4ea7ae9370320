#include "platform/dialogs/DialogAnswerer.h"

#include "platform/dialogs/TCommonDialog.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

DialogAnswerer* installed = nullptr;

QtDialogAnswerer& qtAnswerer()
{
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

// The window a box belongs to: the one in use, else the program's main
// window. A box that belongs to none (at start-up, or while another program
// is active) could be minimised on its own by the window manager, leaving
// its window shut out by a box nobody sees.
QWidget* boxOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

DialogAnswerer& DialogAnswerer::current()
{
    return installed ? *installed : qtAnswerer();
}

DialogAnswerer* DialogAnswerer::install(DialogAnswerer* answerer)
{
    return std::exchange(installed, answerer);
}

int QtDialogAnswerer::messageBox(const MessageRequest& request)
{
    QMessageBox box(iconOf(request.type), request.title, request.text, QMessageBox::NoButton, boxOwner());
    // A dialog's decorations only: a title and a close box.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    TMsgDlgButtons buttons = request.buttons.isEmpty() ? TMsgDlgButtons {mbOK} : request.buttons;
    const TMsgDlgBtn dismiss = dismissButton(buttons);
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
    if (!added.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(added.first().first));
    box.exec();
    for (const auto& [button, which] : added) {
        if (box.clickedButton() == button)
            return modalResultOf(which);
    }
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
