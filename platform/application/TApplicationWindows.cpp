#include "platform/application/TApplication.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWindow>

namespace {

// The program's window that was active last. Qt forgets this as soon as
// another program takes the focus, and that is exactly when it is needed.
QPointer<QWidget>& lastActiveWindow()
{
    static QPointer<QWidget> window;
    return window;
}

void trackActiveWindow()
{
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (!window)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window) {
                lastActiveWindow() = widget;
                return;
            }
        }
    });
}

QWidget* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    }
    return nullptr;
}

void bringUp(QWidget* window)
{
    window->raise();
    window->activateWindow();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(trackActiveWindow)

bool TApplication::IsIconic() const
{
    QWidget* main = qApp ? mainWindow() : nullptr;
    return main && main->isMinimized();
}

void TApplication::Restore()
{
    if (!IsIconic())
        return;
    QWidget* main = mainWindow();
    // The window keeps its focus child while minimised; ask for it before
    // the window comes back, as activation may move the focus on the way.
    QPointer<QWidget> focus = main->focusWidget();
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    bringUp(main);
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->show();
        bringUp(modal);
    } else if (focus) {
        focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TApplication::BringToFront()
{
    if (!qApp)
        return;
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        window = lastActiveWindow();
    if (!window)
        window = mainWindow();
    if (window && window->isVisible() && window->isEnabled())
        bringUp(window);
}
