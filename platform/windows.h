// What the Windows files of the platform share: names as the wide API takes
// them, and the system's words for an error.  Windows only.
#pragma once
#include <cstddef>
#include <cstdint>

// The UTF-8 name as UTF-16, terminated, in out (room wide characters).
// False when it does not fit or is not UTF-8.
bool WideName(const char* name, wchar_t* out, size_t room);

// A device of the system rather than a file on a disk: a name whose last
// part is a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$, CLOCK$, with any extension and trailing dots or
// spaces), or a device path (\\.\NAME, \\?\ other than a disk path).
bool IsDeviceName(const char* name);

// The console's key without echo, for the keyboard of every machine
// (windows_console.cpp).  The console control handler (Ctrl-C, Ctrl-Break,
// closing the console) is installed by the signal functions of platform.h.
