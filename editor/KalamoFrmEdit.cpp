// The Edit menu's commands, the font, printing and printer set-up.

#include "editor/KalamoFrm.h"

void TKalamoForm::mmEditClick(QObject* /*Sender*/) { }

void TKalamoForm::mmUndoClick(QObject* /*Sender*/) { }

void TKalamoForm::mmSelectAllClick(QObject* /*Sender*/) { }

void TKalamoForm::mmCutClick(QObject* /*Sender*/) { }

void TKalamoForm::mmCopyClick(QObject* /*Sender*/) { }

void TKalamoForm::mmPasteClick(QObject* /*Sender*/) { }

void TKalamoForm::SelectFont(QObject* /*Sender*/) { }

void TKalamoForm::mmPrintClick(QObject* /*Sender*/) { }

void TKalamoForm::mmPrinterSetupClick(QObject* /*Sender*/) { }

void TKalamoForm::mmAboutClick(QObject* /*Sender*/) { }
