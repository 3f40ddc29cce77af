// SPDX-License-Identifier: MIT
// The system is Windows: its machine, made of a steady clock, the console's
// keys (platform/machine_keys.cpp), the one wait of the pass-through
// (platform/windows/windows_passthrough.cpp) and no IDE ports (the register
// path would need a kernel driver there; the drive is reached through the
// SCSI pass-through).
#include <windows.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/system_machine.h"
#include "platform/windows/windows.h"

namespace {

const char* WindowsPortsRefusal(void*) {
    return "on Windows the drive is reached through --device (fwid --scan lists the drives)";
}

// The performance counter, which never steps: hundredths since the first
// reading.
uint32_t WindowsSteadyTicks(void*) {
    static LARGE_INTEGER frequency, start;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t elapsed = static_cast<uint64_t>(counter.QuadPart - start.QuadPart);
    uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    return static_cast<uint32_t>(elapsed / perSecond * 100 + elapsed % perSecond * 100 / perSecond);
}

// The wait for a key is the pass-through's own wait, with no command in it.
void WindowsWaitForKey(void*, uint32_t waitMs) { WaitForHandleOrKey(nullptr, waitMs); }

}  // namespace

const Machine* SystemMachine() {
    static const Machine machine = {
        nullptr,
        WindowsSteadyTicks,
        RealKeyWaiting,
        RealReadKey,
        WindowsWaitForKey,
        RealExit,
        NoPortRead8,
        NoPortRead16,
        NoPortWrite8,
        NoPortWrite16,
        NoGrantChannelPorts,
        WindowsPortsRefusal,
        RealHistoryPlace,
        &kWindowsPassThrough,
    };
    return &machine;
}
