/*
 * Listens on an X root window and turns the event stream into activation requests, startup
 * messages and server times. The constructor selects the events and makes a small window for
 * timing; after that, collect() and serverTime() poll the same queue. serverTime() drops the other
 * events it meets, so call collect() first when those matter. Both need a connection, so isValid()
 * has to hold.
 */
#include "support/RootWatcher.h"

#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace e2e {

RootWatcher::RootWatcher(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even on failure, and it must be released. m_connection
        // stays null, which isValid() reports.
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t rootMask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, rootMask);
    // A window of our own whose property changes tell the server's time.
    m_window = xcb_generate_id(connection);
    const std::uint32_t ownMask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Input-only and not mapped, so nothing shows on the screen.
    xcb_create_window(connection, 0, m_window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0,
        XCB_CW_EVENT_MASK, ownMask);
    m_activeWindow = atom("_NET_ACTIVE_WINDOW");
    m_startupBegin = atom("_NET_STARTUP_INFO_BEGIN");
    m_startupMore = atom("_NET_STARTUP_INFO");
    xcb_flush(connection);
}

RootWatcher::~RootWatcher()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t RootWatcher::atom(const char* name)
{
    // The 0 is only_if_exists: the atom is created if no client has done so yet, and later
    // messages of that type then match it. A failed reply gives 0.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

std::uint32_t RootWatcher::serverTime()
{
    // Appending zero bytes leaves the property's content as it is but still raises a
    // PropertyNotify stamped with the server's time.
    xcb_change_property(
        m_connection, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    // 500 rounds of 10 ms make about five seconds before 0 is returned for no answer.
    for (int i = 0; i < 500; ++i) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::uint32_t time = 0;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == m_window)
                    time = notify->time;
            }
            std::free(event);
            if (time)
                return time;
        }
        QThread::msleep(10);
    }
    return 0;
}

void RootWatcher::collect()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events that a client sent with SendEvent, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == m_activeWindow && message->format == 32) {
                m_activations.push_back({message->window, message->data.data32[0], message->data.data32[1]});
            } else if ((message->type == m_startupBegin || message->type == m_startupMore)
                && message->format == 8) {
                // Text comes in pieces of 20 bytes and senders may interleave, so buffers are kept
                // by window, also between calls. A text of 45 bytes and its final zero arrives as
                // 20, 20 and 6; the third piece has the zero at index 5, which completes the
                // message.
                auto it = std::find_if(m_partial.begin(), m_partial.end(),
                    [&](const auto& partial) { return partial.first == message->window; });
                if (message->type == m_startupBegin) {
                    if (it == m_partial.end())
                        it = m_partial.insert(m_partial.end(), {message->window, {}});
                    it->second.clear();
                }
                // A continuation whose beginning was not seen has no buffer and is ignored.
                if (it != m_partial.end()) {
                    const char* bytes = reinterpret_cast<const char*>(message->data.data8);
                    const char* end = static_cast<const char*>(std::memchr(bytes, '\0', 20));
                    it->second.append(bytes, end ? end - bytes : 20);
                    if (end) {
                        m_startupMessages << QString::fromUtf8(it->second);
                        m_partial.erase(it);
                    }
                }
            }
        }
        std::free(event);
    }
}

} // namespace e2e
