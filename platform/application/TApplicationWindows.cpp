#include "platform/application/TApplication.h"

#include "platform/application/LaunchActivation.h"
#include "platform/desktop/DesktopWindow.h"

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

// With the token of the start that asked for it, if one came.
void bringUp(QWidget* window, const desktop::ActivationToken& token = {})
{
    window->raise();
    launchactivation::prepare(token);
    window->activateWindow();
    launchactivation::complete(window, token);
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
    const desktop::ActivationToken token = DesktopWindow::takeActivationToken();
    // The window keeps its focus child while minimised; ask for it before
    // the window comes back, as activation may move the focus on the way.
    QPointer<QWidget> focus = main->focusWidget();
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    QWidget* modal = QApplication::activeModalWidget();
    bringUp(main, modal ? desktop::ActivationToken {} : token);
    if (modal) {
        modal->show();
        bringUp(modal, token);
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
    const desktop::ActivationToken token = DesktopWindow::takeActivationToken();
    if (window && window->isVisible() && window->isEnabled())
        bringUp(window, token);
}
