// The status bar: caret position, key states and the application's hint.

#include "editor/KalamoFrm.h"

void TKalamoForm::NewRichEditSelectionChange(QObject* /*Sender*/) { }

void TKalamoForm::UpdateKeyStates() { }

void TKalamoForm::CheckStatus(QObject* /*Sender*/)
{
    UpdateKeyStates();
}

void TKalamoForm::AppIdle(QObject* Sender, bool& Done)
{
    Done = true;
    CheckStatus(Sender);
}

void TKalamoForm::ShowAppHint(QObject* /*Sender*/) { }

void TKalamoForm::FormKeyDown(QObject* /*Sender*/, int& /*Key*/, Qt::KeyboardModifiers /*Shift*/) { }

void TKalamoForm::mmStatusBarClick(QObject* /*Sender*/) { }
