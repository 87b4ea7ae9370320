/*
 * Keeps at most one override cursor on Qt's stack, popping the old one before it pushes the
 * hourglass.
 */
#include "platform/application/TScreen.h"

#include <QCursor>
#include <QGuiApplication>

TScreen Screen;

void TScreen::setCursor(TCursor cursor)
{
    if (cursor == m_cursor || !qGuiApp)
        return;
    if (m_cursor != crDefault)
        QGuiApplication::restoreOverrideCursor();
    m_cursor = cursor;
    if (cursor == crHourGlass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
