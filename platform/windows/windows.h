// SPDX-License-Identifier: MIT
// What the Windows files of the platform share: names as the wide API takes
// them, the names that are devices, and the pass-through's system calls.
// Windows only.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/passthrough.h"

// Names as Windows reads them: either slash separates, and letters match
// without regard to case.
inline bool IsSlash(char c) { return c == '\\' || c == '/'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The first n characters of name are those of upper (written in capitals),
// without regard to case; a name that ends sooner differs.
inline bool SameLetters(const char* name, const char* upper, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// The UTF-8 name as UTF-16, terminated, in out (room wide characters).
// False when it does not fit or is not UTF-8.
bool WideName(const char* name, wchar_t* out, size_t room);

// A device of the system rather than a file on a disk: a name whose last
// part is a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$, CLOCK$, with any extension and trailing dots or
// spaces), or a device path (\\.\NAME, \\?\ other than a disk path).
bool IsDeviceName(const char* name);

// The pass-through (platform/windows/windows_passthrough.cpp).
extern const PassThrough kWindowsPassThrough;

// The device path of a drive's name (platform/windows/windows_drives.cpp):
// E:, E:\, \\.\E:, CdRom0 or \\.\CdRom0 (without regard to case) as \\.\E:
// or \\.\CdRom0, in path (room wide characters).  False for any other name.
bool DevicePath(const char* name, wchar_t* path, size_t room);
// One INQUIRY to the drive of that name through the system's pass-through,
// and nothing else: its 36 bytes of standard data into identity.  0
// answered; 1 not a drive's name; 2 the drive did not open (*error: the
// system's error); 3 no whole answer.
int WindowsInquire(const char* name, uint8_t* identity, unsigned long* error);

// The system calls of the SCSI pass-through (platform/windows/windows_passthrough.cpp),
// as a table, so that the unit tests can script the drive's answers.  Each
// sets the thread's last error as the system call does.
struct WindowsDeviceCalls {
    // CreateFileW of an existing device with this access, sharing and
    // flags (FILE_FLAG_OVERLAPPED for the drive's commands).
    HANDLE (*open)(const wchar_t* path, DWORD access, DWORD share, DWORD flags);
    // DeviceIoControl, with one buffer for the input and the output (as
    // the pass-through and the device-number requests use it); overlapped
    // when overlapped is given (no event in it: the device's handle is
    // signalled at the end), FALSE with ERROR_IO_PENDING while it runs.
    BOOL (*control)(HANDLE device, DWORD code, void* buffer, DWORD inSize, DWORD outSize,
                    DWORD* returned, OVERLAPPED* overlapped);
    // GetOverlappedResult of a request that has ended, without waiting.
    BOOL (*result)(HANDLE device, OVERLAPPED* overlapped, DWORD* returned);
    BOOL (*close)(HANDLE device);
    // CancelIoEx of the overlapped request on the device.
    BOOL (*cancel)(HANDLE device, OVERLAPPED* overlapped);
    DWORD (*logicalDrives)();               // GetLogicalDrives
    UINT (*driveType)(const wchar_t* root);  // GetDriveTypeW
    ULONGLONG (*milliseconds)();            // GetTickCount64
    // WaitForMultipleObjects for any one of the handles.
    DWORD (*wait)(DWORD count, const HANDLE* handles, DWORD ms);
};
// The calls the pass-through makes from now on; null: the system's own.
void SetWindowsDeviceCalls(const WindowsDeviceCalls* calls);

// What a wait on the drive watches besides the command
// (platform/windows/windows_console.cpp): the console's input when standard input
// is a console (null when it is none), and the event a held Ctrl-C,
// Ctrl-Break or closed console sets (null before HoldSignals), which the
// wait it wakes takes.
HANDLE ConsoleInput();
HANDLE HeldSignalEvent();
// One wait of the system, up to waitMs, on handle (null: none), the
// console's input and the held signals' event
// (platform/windows/windows_passthrough.cpp).  True when handle ended it;
// false when the time ran out, a key press is waiting or a signal is held.
// Console input that is no key press (focus, mouse, a key let go) is read
// off and the wait goes on for the time left.
bool WaitForHandleOrKey(HANDLE handle, uint32_t waitMs);
