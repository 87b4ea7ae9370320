// Opening, saving and closing documents, and quitting.

#include "editor/KalamoFrm.h"

void TKalamoForm::mmOpenClick(QObject* /*Sender*/) { }

void TKalamoForm::mmSaveClick(QObject* /*Sender*/) { }

void TKalamoForm::mmSaveAsClick(QObject* /*Sender*/) { }

void TKalamoForm::mmSaveAllClick(QObject* /*Sender*/) { }

void TKalamoForm::pmaClosePageClick(QObject* /*Sender*/) { }

void TKalamoForm::mmCloseAllClick(QObject* /*Sender*/) { }

void TKalamoForm::FormCloseQuery(QObject* /*Sender*/, bool& /*CanClose*/) { }

void TKalamoForm::mmExitClick(QObject* /*Sender*/)
{
    Close();
}
