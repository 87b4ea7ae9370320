/*
 * Keeps a widget's alignment in a dynamic property; a widget never given one reads 0, alNone, and
 * each set sends the parent a layout request before returning.
 */
#include "platform/application/TControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace {
const char* const alignProperty = "Align";
}

TAlign alignOf(const QWidget* control)
{
    return TAlign(control->property(alignProperty).toInt());
}

void setAlignOf(QWidget* control, TAlign align)
{
    control->setProperty(alignProperty, int(align));
    // Let the parent lay it out again.
    if (QWidget* parent = control->parentWidget()) {
        QEvent event(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parent, &event);
    }
}
