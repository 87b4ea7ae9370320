#pragma once

#include <cstdint>
#include <string>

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
// the desktop and are never those of another live window.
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
// directory is refused (desktop::lastError() says why).
UINT RegisterWindowMessageA(const char* name);

// Calls `callback` for each top-level window, oldest first, until it returns
// false. Windows that refuse a connection (their process has died) are
// skipped and forgotten. False when the per-user directory cannot be used.
bool EnumWindows(WNDENUMPROC callback, LPARAM data);

// Copies the window's class name, cut to maxCount - 1 bytes, with a zero
// after it. Returns the number of bytes copied; 0 for an unknown window.
int GetClassNameA(HWND window, char* buffer, int maxCount);

// Delivers the message and waits, with no time limit, until the window's
// handler has returned; gives back its result, 0 when the window is gone.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// How a send ended, for a sender that must tell "not delivered" from a
// handler's answer of 0.
enum class SendOutcome {
    Answered, // the handler ran; its result is given back
    NoWindow, // no such window, or its endpoint refused us: nothing was delivered
    NotResponding, // the window's process handled nothing, for anyone, for the time given
    Lost, // the connection ended before an answer: the window dropped the message
          // unhandled, or its process ended
};

inline constexpr int kWaitForever = -1;

// SendMessageA that says how it ended. With `silenceMs` other than
// kWaitForever it gives up once the window's process has shown no sign of
// handling messages (its own or anyone's) for that long: a stopped or hung
// process, as opposed to one that is busy with other senders.
SendOutcome SendMessageChecked(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, int silenceMs = kWaitForever);

// Queues the message for the window and returns at once. False when it
// could not be queued (the window is gone, or takes no more connections).
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Lets the window's process bring a window to the front on the strength of
// this process's launch: the launcher's activation token (see
// ActivationToken.h) travels with the next message sent or posted to that
// window. Nothing happens when this process was launched without one.
void AllowSetForegroundWindow(HWND window);

// The user-wide atom table. Names are compared exactly (paths on Linux tell
// case apart) and may be 1 to kMaxAtomName bytes long; each add of an
// existing name counts a reference. Every reference belongs to the process
// that added it: once all owners of an atom have ended, it goes the next
// time the table is written. 0 on failure (desktop::lastError() says why).
ATOM GlobalAddAtomA(const char* name);
// Copies the atom's name, cut to size - 1 bytes, with a zero after it.
// Returns the number of bytes copied, 0 for an unknown atom.
UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
// Drops one reference, the caller's own if it holds one; the name goes when
// the last one does. Returns 0 on success and the atom itself when it was
// not in the table.
ATOM GlobalDeleteAtom(ATOM atom);

namespace desktop {

// Why the last call of this thread above failed, for a message to the user:
// the folder and reason when the per-user directory was refused, the table
// when one was full or could not be used. Empty when nothing failed.
const std::string& lastError();

} // namespace desktop
