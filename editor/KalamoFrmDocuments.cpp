// Closing documents, and quitting.

#include "editor/KalamoFrm.h"

void TKalamoForm::pmaClosePageClick(QObject* /*Sender*/) { }

void TKalamoForm::mmCloseAllClick(QObject* /*Sender*/) { }

void TKalamoForm::FormCloseQuery(QObject* /*Sender*/, bool& /*CanClose*/) { }

void TKalamoForm::mmExitClick(QObject* /*Sender*/)
{
    Close();
}
