// SPDX-License-Identifier: MIT
// The Windows pass-through's own cost per command: COUNT commands (TEST
// UNIT READY, no data) through PassStart and PassWait against a
// DeviceIoControl that answers GOOD at once (as Wine's does, which ends
// every pass-through request before it returns), so that what the system is
// asked for besides the command itself shows (bench/windows-commands.sh
// counts it under Wine).  Prints the count and the time they took.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/passthrough.h"
#include "platform/platform.h"
#include "platform/windows.h"

namespace {

// The drive: an event, which a command the driver takes on would signal.
HANDLE drive;
HANDLE Open(const wchar_t*, DWORD, DWORD, DWORD) { return drive; }
BOOL Control(HANDLE, DWORD, void*, DWORD, DWORD, DWORD* returned, OVERLAPPED*) {
    *returned = 0;
    return TRUE;  // ended at once, as under Wine: status 00, nothing moved
}
BOOL Result(HANDLE, OVERLAPPED*, DWORD* returned) {
    *returned = 0;
    return TRUE;
}
BOOL Close(HANDLE) { return TRUE; }
BOOL Cancel(HANDLE, OVERLAPPED*) { return TRUE; }
DWORD Drives() { return 1u << 4; }
UINT DriveType(const wchar_t*) { return DRIVE_CDROM; }
ULONGLONG Milliseconds() { return GetTickCount64(); }
DWORD Wait(DWORD count, const HANDLE* handles, DWORD ms) {
    return WaitForMultipleObjects(count, handles, FALSE, ms);
}
const WindowsDeviceCalls kCalls = {Open, Control, Result, Close, Cancel, Drives, DriveType, Milliseconds, Wait};

}  // namespace

int main(int argc, char** argv) {
    unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    drive = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetWindowsDeviceCalls(&kCalls);
    PassDevice* device = nullptr;
    PassOpenFailure failure;
    if (PassOpen("E:", &device, &failure) != Result::kDone) return 1;
    static const uint8_t kTestUnitReady[12] = {};
    PassRequest request = {kTestUnitReady, 12, PassDirection::kNone, nullptr, 0, 10000};
    ULONGLONG start = GetTickCount64();
    for (unsigned long i = 0; i < count; ++i) {
        PassOutcome outcome;
        if (PassStart(device, &request, &outcome) != Result::kDone) return 1;
        while (!PassWait(device, &outcome, 60000)) {
        }
        if (outcome.failure != PassFailure::kNone || outcome.scsiStatus != 0) return 1;
    }
    ULONGLONG took = GetTickCount64() - start;
    PassClose(device);
    std::printf("%lu commands in %llu ms\n", count, static_cast<unsigned long long>(took));
    return 0;
}
