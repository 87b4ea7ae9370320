/*
 * Passes a launch's activation token to the windowing system, by a different route on each
 * platform. On Wayland, prepare puts the token in the environment, so it has to run before Qt
 * activates the window. On X11, complete sends client messages to the root window: an activation
 * request if the startup id yields a timestamp, then the message that ends the startup sequence.
 * On other platforms both do nothing.
 */
#include "platform/application/LaunchActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace launchactivation {

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request fails. Waiting for the reply costs a round trip, and the reply is
    // ours to free.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    // The geometry reply names the root of the window's own screen, which need not be the default
    // one.
    xcb_get_geometry_reply_t* reply
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

// _NET_ACTIVE_WINDOW from an application (source 1), stamped with the time
// of the user's action rather than the last event this process saw, which
// may be long ago.
void requestActivation(
    xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, std::uint32_t time)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // Window managers select the substructure events on the root window, so this mask is what
    // makes the request reach them.
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
}

// A startup-notification message goes to the root window in pieces of 20
// bytes, the first typed _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO,
// the text ending in a zero byte.
void sendStartupMessage(
    xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, const std::string& text)
{
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    // The zero byte counts towards the pieces: 45 characters make 46 bytes, sent as 20, 20 and 6,
    // and 20 characters need a second piece for the zero alone.
    const std::string bytes = text + '\0';
    for (std::size_t offset = 0; offset < bytes.size(); offset += 20) {
        // A fresh zeroed event for each piece keeps bytes of the previous one out of a short last
        // piece.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(
            event.data.data8, bytes.data() + offset, std::min<std::size_t>(20, bytes.size() - offset));
        xcb_send_event(
            connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

std::string startupRemoveMessage(const std::string& startupId)
{
    // An id with a space, quote or backslash is quoted and the latter two are escaped: a"b gives
    // remove: ID="a\"b".
    const bool plain = startupId.find_first_of(" \"\\") == std::string::npos;
    if (plain)
        return "remove: ID=" + startupId;
    std::string quoted = "\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "remove: ID=" + quoted + '"';
}

void prepare(const desktop::ActivationToken& token)
{
    // Qt's Wayland activation takes the token from here, once.
    if (onWayland() && !token.waylandToken.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.waylandToken));
}

void complete(QWidget* window, const desktop::ActivationToken& token)
{
    if (!onX11() || token.startupId.empty() || !window)
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // winId creates the native window if the widget has none yet.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_WINDOW_NONE)
        return;
    if (const std::optional<std::uint32_t> time = desktop::startupIdTimestamp(token.startupId))
        requestActivation(connection, root, id, *time);
    sendStartupMessage(connection, root, id, startupRemoveMessage(token.startupId));
    // Requests without a reply wait in xcb's buffer, so without the flush the messages could be
    // delayed.
    xcb_flush(connection);
}

} // namespace launchactivation
