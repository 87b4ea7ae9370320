#pragma once

#include "platform/TSet.h"

#include <QString>

// Modal message boxes in the class library's terms: a kind that chooses the
// icon and the title, a set of buttons, and the button chosen as the result.

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};

// The result of a modal box or dialog: which button closed it.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// "Warning", "Error", "Information", "Confirm"; a custom box takes the
// application's name.
QString messageDlgTitle(TMsgDlgType type);

// The result that a button stands for (mbOK gives mrOk, ...).
TModalResult modalResultOf(TMsgDlgBtn button);

// The button that answers when the box is dismissed without one (Escape or
// the close box): Cancel when offered, else No, else OK.
TMsgDlgBtn dismissButton(TMsgDlgButtons buttons);

// Shows a modal box titled by its kind and returns the result of the button
// chosen. Goes through the installed DialogAnswerer.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
