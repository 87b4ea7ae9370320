#pragma once

#include "platform/desktop/Desktop.h"
#include "platform/desktop/UserDirectory.h"

#include <string>

// Start-up of a process: the registration of the instance query, the search
// for a running instance and the hand-over to it. None of this needs the GUI,
// so a start that hands over never loads it.

// The running instance's main window, or 0. Cleared by the search, set by
// EnumWndProc.
extern HWND FoundWnd;

// Registers "Editor: find previous instance" into FindInstanceMsg; raises
// "Initialization failed" when the system gives no number.
void RegisterInstanceQuery();

bool EnumWndProc(HWND window, LPARAM data);
bool IsRunningInstance(HWND window);

// Clears FoundWnd, enumerates the windows; true when one passed.
bool FindRunningInstance();

// The path as it goes into the atom: an absolute path unchanged, a relative
// one joined to this process's folder, which is where the user named it.
std::string HandOverPath(const std::string& parameter);

// Posts UM_ACTIVATE to FoundWnd and, given a parameter, hands the path over
// in UM_OPENFILE, waiting until the running instance has opened it.
void HandOver(const char* parameter);

// Serialises "search, then become the running instance" among the user's
// starts: held from the second search until the new main window listens.
desktop::FileLock TakeInstanceLock();
