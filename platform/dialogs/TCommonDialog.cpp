/*
 * Passes Execute to the current answerer and finds the owning window through the QObject parents.
 */
#include "platform/dialogs/TCommonDialog.h"

#include "platform/dialogs/DialogAnswerer.h"

#include <QWidget>

TCommonDialog::TCommonDialog(QObject* owner)
    : QObject(owner)
{
}

bool TCommonDialog::Execute()
{
    return DialogAnswerer::current().execute(*this);
}

QWidget* TCommonDialog::ownerWidget() const
{
    // Parents that are not widgets are skipped; the first widget found gives its top-level window.
    for (QObject* o = parent(); o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o)->window();
    }
    return nullptr;
}
