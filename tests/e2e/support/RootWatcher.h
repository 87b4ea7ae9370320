#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace e2e {

// Watches an X display's root window for what clients send there for the
// window manager and for launchers: activation requests (_NET_ACTIVE_WINDOW)
// and startup-notification messages (_NET_STARTUP_INFO). A client that has
// selected SubstructureNotify and PropertyChange on the root receives those
// events alongside their real addressee.
class RootWatcher {
public:
    explicit RootWatcher(const QString& display);
    ~RootWatcher();
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;

    bool isValid() const { return m_connection != nullptr; }

    // The server's time now, as a launcher would stamp a user's action.
    std::uint32_t serverTime();

    struct Activation {
        std::uint32_t window = 0;
        std::uint32_t source = 0; // 1: an application, 2: a pager or the user
        std::uint32_t time = 0;
    };

    // Takes in what has arrived so far.
    void collect();
    const std::vector<Activation>& activations() const { return m_activations; }
    // Complete startup messages, in the order they came.
    const QStringList& startupMessages() const { return m_startupMessages; }

private:
    std::uint32_t atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0;
    std::uint32_t m_activeWindow = 0;
    std::uint32_t m_startupBegin = 0;
    std::uint32_t m_startupMore = 0;
    std::vector<Activation> m_activations;
    QStringList m_startupMessages;
    // Startup messages under way, by the window that sends them.
    std::vector<std::pair<std::uint32_t, QByteArray>> m_partial;
};

} // namespace e2e
