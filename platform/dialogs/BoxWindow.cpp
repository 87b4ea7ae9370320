#include "platform/dialogs/BoxWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_connection_t* xcbConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The name the running window manager gives itself (_NET_SUPPORTING_WM_CHECK
// on the root window names a window of the manager's, whose _NET_WM_NAME it
// is); empty without one.
QByteArray windowManagerName(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const Reply<xcb_get_property_reply_t> checkReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!checkReply || xcb_get_property_value_length(checkReply.get()) != sizeof(xcb_window_t))
        return {};
    const xcb_window_t manager = *static_cast<const xcb_window_t*>(xcb_get_property_value(checkReply.get()));
    const xcb_atom_t name = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const Reply<xcb_get_property_reply_t> nameReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, manager, name, utf8, 0, 256), nullptr));
    if (!nameReply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(nameReply.get())),
        xcb_get_property_value_length(nameReply.get()));
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Openbox leaves the Motif hints no say over the minimise and maximise
// buttons: a dialog gets both, whatever the hints ask and even when its size
// is fixed (the maximise button then does nothing). Only the window type
// takes them away, and of the types it knows, a toolbar is the one decorated
// with a title and a close box alone; as a transient of the main window it
// still takes the focus, stays above that window and is minimised and
// restored with it. The dialog type follows, for a manager that does not
// know toolbars. Every other manager we know of honours the hints, and sees
// a dialog as before.
void useOpenboxBoxType(QWidget& box)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return;
    // The type is read when the window is mapped; Qt writes its own when it
    // makes the native window, so this comes after that and before the show.
    const auto window = static_cast<xcb_window_t>(box.winId());
    if (windowManagerName(connection, rootOf(connection, window)) != "Openbox")
        return;
    const std::array<xcb_atom_t, 3> types {internAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
        internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
        internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
        internAtom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
        static_cast<std::uint32_t>(types.size()), types.data());
    xcb_flush(connection);
}

} // namespace

void prepareBoxWindow(QWidget& box)
{
    // A dialog's decorations only: a title and a close box (the Motif hints
    // that most managers follow).
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    useOpenboxBoxType(box);
}

QWidget* boxOwner()
{
    // A box that belongs to no window could be minimised on its own by the
    // window manager, leaving its window shut out by a box nobody sees; so
    // a main window not shown yet is its owner too.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* hidden = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(widget))
            continue;
        if (widget->isVisible())
            return widget;
        if (!hidden)
            hidden = widget;
    }
    return hidden;
}
