#pragma once

#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/UserDirectory.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

// The receiving side of a top-level window: an endpoint in the per-user
// directory under the window's class name, listed by EnumWindows and
// reachable by SendMessageA and PostMessageA from the user's processes.
//
// Messages are handled on the thread that owns this object, from its event
// loop: each arrives as one frame on its own connection, is handed to the
// handler, and for a sent message the handler's result goes back only after
// the handler has returned, however long it ran (a modal box included).
// Connections from another user, frames that are not well formed or do not
// arrive in time, and sent messages whose sender has gone before they could
// be handled are dropped without reaching the handler. At most
// kMaxConnections are open at once; further senders wait in the listen
// backlog until one closes, so a burst of senders is served in turn and
// idle peers cannot crowd the others out for longer than the deadline.
class DesktopWindow : public QObject {
public:
    using Handler = std::function<void(TMessage&)>;
    // Sees every message before the handler; a value means "handled, with
    // this result". Process-wide; empty by default.
    using Filter = std::function<std::optional<LRESULT>(DesktopWindow&, const TMessage&)>;

    DesktopWindow(const std::string& className, Handler handler, QObject* parent = nullptr);
    ~DesktopWindow() override;

    // 0 when the endpoint could not be made (the per-user directory refused,
    // a class name that is empty or longer than kMaxClassName).
    HWND handle() const { return m_handle; }
    const std::string& className() const { return m_className; }

    static void setFilter(Filter filter);

    // The activation token that the latest message from another process
    // brought (see AllowSetForegroundWindow), given out once; empty when
    // none came since.
    static desktop::ActivationToken takeActivationToken();

    static constexpr int kMaxConnections = 256;
    // How long a connection may take to deliver its frame.
    static constexpr int kFrameDeadlineMs = 2000;

    // Runs the handler as a message would; used for messages of this process.
    LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Queues the message for this window's event loop, also when the window
    // has no endpoint (handle() 0).
    void post(UINT message, WPARAM wParam, LPARAM lParam);

private:
    class Connection;
    class Local;

    void acceptConnections();
    void closeConnection(Connection* connection);
    // Shows senders that wait with a bound that this process is alive.
    void heartbeat();

    Handler m_handler;
    std::string m_className;
    HWND m_handle = 0;
    desktop::Fd m_dir;
    desktop::Fd m_listener;
    std::string m_entryName;
    QSocketNotifier* m_acceptNotifier = nullptr;
    std::unique_ptr<Local> m_local;
    int m_connections = 0;
    std::int64_t m_lastHeartbeatMs = 0;
};
