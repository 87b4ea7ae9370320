// Find, Find Next, Replace and Replace All on the active editor.

#include "editor/KalamoFrm.h"

void TKalamoForm::mmFindClick(QObject* /*Sender*/) { }

void TKalamoForm::mmFindAgainClick(QObject* /*Sender*/) { }

void TKalamoForm::mmReplaceClick(QObject* /*Sender*/) { }

void TKalamoForm::FindDialog1Find(QObject* /*Sender*/) { }

void TKalamoForm::ReplaceDialog1Replace(QObject* /*Sender*/) { }
