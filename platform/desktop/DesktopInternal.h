#pragma once

#include "platform/desktop/Desktop.h"

#include <string>
#include <sys/types.h>
#include <vector>

// Shared between the sending side (Desktop.cpp) and the receiving side
// (DesktopWindow.cpp); not for use outside this folder.
namespace desktop::detail {

// A window's entry in the per-user directory is its listening socket, named
// "w.<handle in hex>.<pid>.<class name>". The handle orders windows by
// creation; the pid lets a dead owner's entry be recognised without a
// connect. A socket is bound under a "t." name and renamed into place only
// once it listens, so a listed entry that refuses connections is dead.
struct WindowEntry {
    HWND handle = 0;
    pid_t pid = 0;
    std::string className;
    std::string fileName;
};

bool parseEntryName(const std::string& fileName, WindowEntry& entry);
std::string entryName(HWND handle, pid_t pid, const std::string& className);

// Live entries, oldest first. Entries of dead processes are removed.
std::vector<WindowEntry> listWindows(int dirFd);

// The next window handle of the user's desktop, never 0.
HWND allocateHandle(int dirFd);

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

} // namespace desktop::detail
