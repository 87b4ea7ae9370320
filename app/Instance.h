#pragma once

#include "platform/desktop/Desktop.h"
#include "platform/desktop/UserDirectory.h"

#include <stdexcept>
#include <string>

// Start-up of a process: the registration of the instance query, the search
// for a running instance and the hand-over to it. None of this needs the GUI,
// so a start that hands over never loads it.

// A running instance that shows no sign of life for this long does not
// answer: it is stopped or hung. One that keeps serving other starts is
// waited for, however long they take.
inline constexpr int kInstanceQueryTimeoutMs = 5000;
// A hand-over that did not arrive (the instance ended, or dropped it) is
// tried again from the search, this many times in all.
inline constexpr int kHandOverAttempts = 3;
// The start-up lock is held while a start becomes the running instance,
// which takes a second or so; one held this long belongs to a stopped start.
inline constexpr int kStartLockTimeoutMs = 15000;

// The running instance's main window, or 0. Cleared by the search, set by
// EnumWndProc.
extern HWND FoundWnd;
// A main window that did not answer the query in time, or 0: an instance
// that exists but is stopped or hung. Cleared by the search.
extern HWND SilentWnd;

// Registers "Editor: find previous instance" into FindInstanceMsg; raises
// "Initialization failed", with the folder and the reason, when the system
// gives no number.
void RegisterInstanceQuery();

bool EnumWndProc(HWND window, LPARAM data);
bool IsRunningInstance(HWND window);

// Clears FoundWnd and SilentWnd, enumerates the windows; true when one
// passed.
bool FindRunningInstance();

// A start that cannot hand over, with the message for standard error.
class HandOverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path as it goes into the atom, bytes unchanged: an absolute path as it
// is, a relative one joined to this process's folder, which is where the
// user named it. Raises HandOverError when it cannot be made absolute or is
// longer than an atom can hold.
std::string HandOverPath(const std::string& parameter);

enum class HandOverResult {
    Delivered, // the instance handled it
    NotDelivered, // the instance ended or dropped it; search again
};

// Posts UM_ACTIVATE to FoundWnd with this start's activation token and,
// given a parameter, hands the path over in UM_OPENFILE, waiting until the
// running instance has opened it. Raises HandOverError for what trying
// again cannot mend (the path, a full atom table).
HandOverResult HandOver(const char* parameter);

// Serialises "search, then become the running instance" among the user's
// starts: held from the second search until the new main window listens.
// Raises HandOverError when another start holds it for too long.
desktop::FileLock TakeInstanceLock();

// What a start says when the running instance does not answer.
std::string NotAnsweringMessage(const char* parameter);
