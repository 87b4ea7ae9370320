#pragma once

// The system's sounds for kinds of events, as MessageBeep takes them.
inline constexpr unsigned MB_ICONERROR = 0x10;

// Sounds the system's sound for that kind of event, through the installed
// DialogAnswerer, and returns at once.
void MessageBeep(unsigned type);
