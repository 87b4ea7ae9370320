#pragma once

#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/Desktop.h"

#include <string>
#include <sys/types.h>
#include <vector>

// Shared between the sending side (Desktop.cpp) and the receiving side
// (DesktopWindow.cpp); not for use outside this folder.
namespace desktop::detail {

// A window's entry in the per-user directory is its listening socket, named
// "w.<handle in hex>.<pid>.<class name>". The handle orders windows by
// creation. A socket is bound under a "t." name and renamed into place only
// once it listens, so a listed entry that refuses connections is dead.
//
// The pid is only a hint. It is the owner's pid in the owner's PID
// namespace, which may not be ours: an entry whose pid looks dead is
// forgotten only once a connection to it is refused.
struct WindowEntry {
    HWND handle = 0;
    pid_t pid = 0;
    std::string className;
    std::string fileName;
};

bool parseEntryName(const std::string& fileName, WindowEntry& entry);
std::string entryName(HWND handle, pid_t pid, const std::string& className);

// Live entries, oldest first. Entries that refuse connections are removed.
std::vector<WindowEntry> listWindows(int dirFd);

// The next window handle of the user's desktop: never 0, and never the
// handle of an entry in the directory.
HWND allocateHandle(int dirFd);

// A window's process touches its entry (sets its modification time) each
// time it takes a connection or handles a message, at most this often. A
// sender that waits with a bound takes a still entry for a silent process.
inline constexpr int kHeartbeatIntervalMs = 100;

// Windows of this process are reached without a socket: a send to them is
// a plain call (a socket would wait on our own, blocked, event loop).
class LocalWindow {
public:
    virtual ~LocalWindow() = default;
    virtual LRESULT sendLocal(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void postLocal(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

void registerLocalWindow(HWND handle, LocalWindow* window);
void unregisterLocalWindow(HWND handle);

// The activation token that the latest message brought, kept for the
// process until something brings a window to the front with it.
void receiveActivationToken(const ActivationToken& token);

} // namespace desktop::detail
