#pragma once

#include <cstdint>

// Desktop-wide services in the shape the instance logic is written against:
// registered window messages, top-level windows with their class names,
// sending and posting messages between processes, and global atoms.
//
// A "window" here is an endpoint in the per-user directory (see
// DesktopWindow), so only the processes of this user can see or reach it.
// None of these calls needs a QCoreApplication; a process that only hands
// over to a running instance never starts Qt's event machinery.

using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using ATOM = std::uint16_t;
// A window handle; 0 is no window. Handles grow with each window created on
// the desktop and are never reused while the user's directory exists.
using HWND = std::uint64_t;

inline constexpr UINT WM_USER = 0x0400;

// A message as the receiving window's handlers see it.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using WNDENUMPROC = bool (*)(HWND window, LPARAM data);

// The longest atom name: the longest path Linux accepts. A receiver's buffer
// holds this many bytes plus the terminating zero.
inline constexpr int kMaxAtomName = 4096;
// Names of registered messages and window classes are short by nature.
inline constexpr int kMaxMessageName = 255;
inline constexpr int kMaxClassName = 63;

// The same number for the same name in every process of the user, from
// 0xC000 up; 0 when the name is empty or too long, or the per-user
// directory is refused.
UINT RegisterWindowMessageA(const char* name);

// Calls `callback` for each top-level window, oldest first, until it returns
// false. Windows of processes that have died are skipped and forgotten.
// False when the per-user directory cannot be used.
bool EnumWindows(WNDENUMPROC callback, LPARAM data);

// Copies the window's class name, cut to maxCount - 1 bytes, with a zero
// after it. Returns the number of bytes copied; 0 for an unknown window.
int GetClassNameA(HWND window, char* buffer, int maxCount);

// Delivers the message and waits, with no time limit, until the window's
// handler has returned; gives back its result, 0 when the window is gone.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message for the window and returns at once.
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The user-wide atom table. Names are compared exactly (paths on Linux tell
// case apart) and may be 1 to kMaxAtomName bytes long; each add of an
// existing name counts a reference. 0 on failure.
ATOM GlobalAddAtomA(const char* name);
// Copies the atom's name, cut to size - 1 bytes, with a zero after it.
// Returns the number of bytes copied, 0 for an unknown atom.
UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
// Drops one reference; the name goes when the last one does. Returns 0 on
// success and the atom itself when it was not in the table.
ATOM GlobalDeleteAtom(ATOM atom);
