#include "platform/application/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

int g_pipe[2] = {-1, -1};
EndSignals::Handler* g_onExit = nullptr;
QtMessageHandler g_formerMessages = nullptr;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_former[kSignalCount];
bool g_caught[kSignalCount] = {};

extern "C" void onSignal(int signo)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

// Whatever goes wrong in it, the end goes on.
void runEnd(const EndSignals::Handler& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        std::fprintf(stderr, "kalamo: the copies of the unsaved pages could not all be written\n");
    }
}

// Qt's X11 platform ends the process with exit(1) when its connection to
// the server breaks, from its event handling (xcb) or Xlib's I/O error
// handler, right after it says so. An exit handler would come too late: by
// then the statics made after it (code pages, fonts) are destroyed. Its
// message comes while everything still stands.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_onExit && type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) {
        EndSignals::Handler* handler = g_onExit;
        g_onExit = nullptr;
        runEnd(*handler);
    }
    if (g_formerMessages)
        g_formerMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

EndSignals::EndSignals(Handler onEnd)
    : m_onEnd(std::move(onEnd))
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        qWarning("kalamo: SIGTERM, SIGHUP and SIGINT end the program without keeping its unsaved pages");
    } else {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::signalled);
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < kSignalCount; ++i) {
            // One that the starter set to be ignored stays so: `nohup` and
            // a shell's background job ask for the editor to outlive the
            // terminal and its Ctrl+C.
            g_caught[i] = ::sigaction(kSignals[i], nullptr, &g_former[i]) == 0
                && g_former[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    g_onExit = &m_onEnd;
    g_formerMessages = qInstallMessageHandler(onMessage);
}

EndSignals::~EndSignals()
{
    g_onExit = nullptr;
    qInstallMessageHandler(g_formerMessages);
    g_formerMessages = nullptr;
    if (g_pipe[0] < 0)
        return;
    for (int i = 0; i < kSignalCount; ++i) {
        if (std::exchange(g_caught[i], false))
            ::sigaction(kSignals[i], &g_former[i], nullptr);
    }
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndSignals::signalled()
{
    unsigned char number = 0;
    if (::read(g_pipe[0], &number, 1) != 1)
        return;
    // Once: what comes while the copies are written ends the same way.
    g_onExit = nullptr;
    runEnd(m_onEnd);
    const int signo = number;
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    // A signal that does not end the process (it cannot be: both do by
    // default) still ends it.
    std::_Exit(128 + signo);
}
