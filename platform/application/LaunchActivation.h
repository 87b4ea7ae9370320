#pragma once

#include "platform/desktop/ActivationToken.h"

class QWidget;

// Bringing a window to the front for a start that the user has just made,
// on a desktop that prevents focus stealing: the launcher's token, handed
// over by that start (DesktopWindow::takeActivationToken), is what the
// desktop wants to see.
//
// Call `prepare` before the window's own activation and `complete` after
// it. On Wayland the token goes to Qt's activation request; on X11 the
// window manager is asked once more to activate the window, with the X
// time of the user's action from the startup id, and the launcher is told
// that the startup is complete (it would otherwise show a busy cursor for
// a start that never shows a window of its own). Elsewhere, and without a
// token, nothing happens.
namespace launchactivation {

void prepare(const desktop::ActivationToken& token);
void complete(QWidget* window, const desktop::ActivationToken& token);

// The X11 startup-notification message that ends the startup `startupId`:
// "remove: ID=...", with the value quoted where it must be.
std::string startupRemoveMessage(const std::string& startupId);

} // namespace launchactivation
