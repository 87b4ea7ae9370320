#include "platform/desktop/DesktopWindow.h"

#include "platform/desktop/DesktopInternal.h"
#include "platform/desktop/Frame.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace desktop;
using namespace desktop::detail;

namespace {

DesktopWindow::Filter& filter()
{
    static DesktopWindow::Filter instance;
    return instance;
}

desktop::ActivationToken& receivedToken()
{
    static desktop::ActivationToken token;
    return token;
}

bool fillAddress(sockaddr_un& address, const std::string& path)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether the peer has closed its end entirely. A sender that still waits
// for its answer keeps its end open; one that gave up, or was killed, has
// not, and must not have its message acted on late (its atom may be gone).
bool peerHasGone(int fd)
{
    pollfd item {fd, 0, 0};
    return ::poll(&item, 1, 0) > 0 && (item.revents & POLLHUP) != 0;
}

std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

class DesktopWindow::Local : public LocalWindow {
public:
    explicit Local(DesktopWindow* window)
        : m_window(window)
    {
    }
    LRESULT sendLocal(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return m_window->dispatch(message, wParam, lParam);
    }
    void postLocal(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_window->post(message, wParam, lParam);
    }

private:
    DesktopWindow* m_window;
};

class DesktopWindow::Connection : public QObject {
public:
    Connection(DesktopWindow* window, int fd)
        : QObject(window)
        , m_window(window)
        , m_fd(fd)
        , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readable(); });
        // A peer that connects and never finishes its frame would hold one
        // of the few connections for ever.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { deadlinePassed(); });
        m_deadline.start(kFrameDeadlineMs);
    }
    // A notifier must go before the descriptor it watches is closed.
    ~Connection() override { delete m_notifier; }

private:
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_deadline.stop();
        m_notifier->setEnabled(false);
        m_window->closeConnection(this);
    }

    // A window busy with other messages may not have come round to reading
    // a frame that arrived in time: what is there is taken before the
    // connection is given up on.
    void deadlinePassed()
    {
        QPointer<Connection> self(this);
        readable();
        if (self)
            close();
    }

    void readable()
    {
        char buffer[4096];
        ssize_t n;
        do {
            n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (m_closed || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return;
        if (n <= 0) {
            close();
            return;
        }
        m_received.append(buffer, static_cast<std::size_t>(n));
        const DecodeResult result
            = decodeFrame(reinterpret_cast<const unsigned char*>(m_received.data()), m_received.size());
        if (result.status == DecodeStatus::Incomplete)
            return;
        if (result.status == DecodeStatus::Malformed || result.frame.kind == FrameKind::Reply) {
            close();
            return;
        }
        // The frame is here; however long the handler takes is no concern of
        // the deadline.
        m_deadline.stop();
        if (result.frame.kind == FrameKind::Send && peerHasGone(m_fd.get())) {
            close();
            return;
        }
        if (!result.frame.payload.empty()) {
            const std::optional<desktop::ActivationToken> token = decodeActivationToken(result.frame.payload);
            if (token && !token->empty())
                receiveActivationToken(*token);
        }
        // One message per connection: nothing more is read from it, also
        // while the handler runs a nested event loop.
        m_notifier->setEnabled(false);
        QPointer<Connection> self(this);
        QPointer<DesktopWindow> window(m_window);
        m_window->heartbeat();
        const LRESULT value
            = m_window->dispatch(result.frame.message, result.frame.wParam, result.frame.lParam);
        if (!self || !window)
            return;
        m_window->heartbeat();
        if (result.frame.kind == FrameKind::Send) {
            Frame reply;
            reply.kind = FrameKind::Reply;
            reply.message = result.frame.message;
            reply.lParam = value;
            const std::string bytes = encodeFrame(reply);
            // The reply is far smaller than an empty socket buffer.
            ssize_t sent;
            do {
                sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
        }
        close();
    }

    DesktopWindow* m_window;
    Fd m_fd;
    QSocketNotifier* m_notifier;
    QTimer m_deadline;
    std::string m_received;
    bool m_closed = false;
};

DesktopWindow::DesktopWindow(const std::string& className, Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_className(className)
{
    if (className.empty() || className.size() > static_cast<std::size_t>(kMaxClassName)
        || className.find('/') != std::string::npos || className.find('\0') != std::string::npos)
        return;
    m_dir = openUserDirectory();
    if (!m_dir)
        return;
    const HWND handle = allocateHandle(m_dir.get());
    if (handle == 0)
        return;

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener)
        return;
    // Bound under a temporary name and renamed once listening: a listed
    // entry that refuses a connection can then safely be taken for dead.
    const std::string finalName = entryName(handle, ::getpid(), className);
    const std::string tempName = "t." + finalName.substr(2);
    sockaddr_un address;
    // Both names must fit an address: the final one is what senders connect to.
    if (!fillAddress(address, pathInDirectory(m_dir.get(), finalName))
        || !fillAddress(address, pathInDirectory(m_dir.get(), tempName)))
        return;
    ::unlinkat(m_dir.get(), tempName.c_str(), 0);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    ::fchmodat(m_dir.get(), tempName.c_str(), 0600, 0);
    if (::listen(listener.get(), SOMAXCONN) != 0
        || ::renameat(m_dir.get(), tempName.c_str(), m_dir.get(), finalName.c_str()) != 0) {
        ::unlinkat(m_dir.get(), tempName.c_str(), 0);
        return;
    }

    m_listener = std::move(listener);
    m_entryName = finalName;
    m_handle = handle;
    m_local = std::make_unique<Local>(this);
    registerLocalWindow(m_handle, m_local.get());
    m_acceptNotifier = new QSocketNotifier(m_listener.get(), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
}

DesktopWindow::~DesktopWindow()
{
    delete m_acceptNotifier;
    qDeleteAll(findChildren<Connection*>(Qt::FindDirectChildrenOnly));
    if (m_handle != 0) {
        unregisterLocalWindow(m_handle);
        ::unlinkat(m_dir.get(), m_entryName.c_str(), 0);
    }
}

void DesktopWindow::setFilter(Filter newFilter)
{
    filter() = std::move(newFilter);
}

LRESULT DesktopWindow::dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    TMessage msg {message, wParam, lParam, 0};
    if (filter()) {
        if (std::optional<LRESULT> result = filter()(*this, msg))
            return *result;
    }
    if (m_handler)
        m_handler(msg);
    return msg.Result;
}

void DesktopWindow::post(UINT message, WPARAM wParam, LPARAM lParam)
{
    QPointer<DesktopWindow> window(this);
    QMetaObject::invokeMethod(
        this,
        [window, message, wParam, lParam] {
            if (window)
                window->dispatch(message, wParam, lParam);
        },
        Qt::QueuedConnection);
}

desktop::ActivationToken DesktopWindow::takeActivationToken()
{
    return std::exchange(receivedToken(), {});
}

void DesktopWindow::acceptConnections()
{
    heartbeat();
    // Past the cap the rest wait in the listen backlog, where their senders
    // wait too, instead of being taken and turned away.
    while (m_connections < kMaxConnections) {
        Fd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd)
            break;
        ucred peer {};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
            continue;
        ++m_connections;
        new Connection(this, fd.release());
    }
    m_acceptNotifier->setEnabled(m_connections < kMaxConnections);
}

void DesktopWindow::closeConnection(Connection* connection)
{
    --m_connections;
    connection->deleteLater();
    heartbeat();
    if (m_acceptNotifier && m_connections < kMaxConnections)
        m_acceptNotifier->setEnabled(true);
}

void DesktopWindow::heartbeat()
{
    const std::int64_t now = monotonicMs();
    if (m_handle == 0 || now - m_lastHeartbeatMs < kHeartbeatIntervalMs)
        return;
    m_lastHeartbeatMs = now;
    ::utimensat(m_dir.get(), m_entryName.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

namespace desktop::detail {

void receiveActivationToken(const ActivationToken& token)
{
    receivedToken() = token;
}

} // namespace desktop::detail
