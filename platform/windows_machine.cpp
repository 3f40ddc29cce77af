// SPDX-License-Identifier: MIT
// The real machine under Windows: a steady clock and no IDE ports (the
// register path would need a kernel driver there; the drive is reached
// through the SCSI pass-through).  The console's keys and the exit are
// platform/machine_keys.cpp.
#include <windows.h>

#include "platform/io_ports.h"
#include "platform/platform.h"
#include "platform/windows.h"

// ---- IDE ports ----------------------------------------------------------

const char* ChannelPortsRefusal() {
    return "on Windows the drive is reached through --device (fwid --scan lists the drives)";
}

Result GrantChannelPorts(uint16_t, uint16_t) {
    Print("%s\n", ChannelPortsRefusal());
    return Result::kFailed;
}

namespace {

[[noreturn]] void NoPorts() {
    GrantChannelPorts(0, 0);
    ExitProcess(1);
}

}  // namespace

Result DropPrivileges() { return Result::kDone; }
uint8_t PortRead8(uint16_t) { NoPorts(); }
uint16_t PortRead16(uint16_t) { NoPorts(); }
void PortWrite8(uint16_t, uint8_t) { NoPorts(); }
void PortWrite16(uint16_t, uint16_t) { NoPorts(); }

// ---- clock --------------------------------------------------------------

// The performance counter, which never steps: hundredths since the first
// reading.
uint32_t ReadSteadyTicks() {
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

// The steady clock as a time of day that starts at midnight (no display
// needs the real one yet).
void ReadTimeOfDay(TimeOfDay* now) {
    uint32_t ticks = ReadSteadyTicks() % 8640000u;
    now->hours = static_cast<uint8_t>(ticks / 360000);
    now->minutes = static_cast<uint8_t>(ticks / 6000 % 60);
    now->seconds = static_cast<uint8_t>(ticks / 100 % 60);
    now->hundredths = static_cast<uint8_t>(ticks % 100);
}

// The keyboard and the exit: platform/machine_keys.cpp.  The wait for a key
// is the pass-through's own wait (platform/windows_passthrough.cpp), with no
// command in it.
void WaitForKey(uint32_t waitMs) { WaitForHandleOrKey(nullptr, waitMs); }
