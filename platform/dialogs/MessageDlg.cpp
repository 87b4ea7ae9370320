/*
 * Puts message boxes in the class library's terms and hands them to the current answerer.
 * MessageDlg derives the title from the kind and passes on the answerer's result; modalResultOf
 * and dismissButton are the shared rules by which answerers turn a button, or the lack of one,
 * into that result.
 */
#include "platform/dialogs/MessageDlg.h"

#include "platform/dialogs/DialogAnswerer.h"

#include <QCoreApplication>

QString messageDlgTitle(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return QCoreApplication::applicationName();
}

TModalResult modalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    // Help has no result of its own, so it gives mrNone.
    case mbHelp:
        break;
    }
    return mrNone;
}

TMsgDlgBtn dismissButton(TMsgDlgButtons buttons)
{
    if (buttons.contains(mbCancel))
        return mbCancel;
    if (buttons.contains(mbNo))
        return mbNo;
    // The answer need not be in the set: Abort and Retry alone give OK, as does an empty set.
    return mbOK;
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    return DialogAnswerer::current().messageBox({type, messageDlgTitle(type), text, buttons});
}
