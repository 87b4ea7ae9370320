#pragma once

#include "platform/desktop/Desktop.h"

// The messages by which a second start and the running main window meet.
// Both sides include this header, so the numbers and the agreed answer are
// the same in the sender and the receiver.

inline constexpr UINT UM_OPENFILE = WM_USER + 1; // wParam: atom holding the path; sent
inline constexpr UINT UM_FILEMISSING = WM_USER + 2; // posted by an opener to its own window
inline constexpr UINT UM_ACTIVATE = WM_USER + 3; // posted by a second start

// The main window's answer to FindInstanceMsg: "KLM1". Anything but 0, the
// answer of a window that does not know the query.
inline constexpr LRESULT InstanceAnswer = 0x4B4C4D31;

// The number of the registered query "Editor: find previous instance"; set
// once by start-up registration, before any window exists.
inline UINT FindInstanceMsg = 0;

inline constexpr const char* kFindInstanceMessageName = "Editor: find previous instance";
