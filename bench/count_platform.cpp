// SPDX-License-Identifier: MIT
// Counting platform functions: each one counts, then hands the access to
// the drive model exactly as fwsim's platform does.
#include "bench/count_platform.h"

#include <cstdlib>

#include "platform/io_ports.h"
#include "platform/platform.h"

PortCounts Counts;
bool CountInDrive;
void (*CountFirstAccess)();
void (*CountEveryAccess)();

namespace {

SimMachine* machine;
bool skipLatency;
bool accessed;

enum : uint8_t { kBsy = 0x80, kPacketCommand = 0xA0 };
enum : uint16_t { kDataOffset = 0, kCommandOffset = 7 };

uint16_t OffsetOf(uint16_t port) { return static_cast<uint16_t>(port - machine->channel.base); }

// Before each access: the hooks, and with no latency the end of every busy
// time the drives still have, so the access finds the work done.
SimChannel* Before() {
    if (!accessed) {
        accessed = true;
        if (CountFirstAccess) CountFirstAccess();
    }
    if (CountEveryAccess) CountEveryAccess();
    SimChannel* ch = &machine->channel;
    if (skipLatency) {
        for (SimDrive* d : ch->position) {
            if (d && d->phase == kPhaseBusy && d->busyUntil > ch->now) ch->now = d->busyUntil;
        }
    }
    CountInDrive = true;
    return ch;
}

void Count(uint16_t port, bool wide) {
    if (wide && OffsetOf(port) == kDataOffset) {
        ++Counts.dataWords;
    } else {
        ++Counts.otherAccesses;
    }
}

}  // namespace

void CountAttach(SimMachine* m, bool noLatency) {
    machine = m;
    skipLatency = noLatency;
    accessed = false;
    Counts = PortCounts();
}

uint8_t PortRead8(uint16_t port) {
    Count(port, false);
    uint8_t value = SimPortRead8(Before(), port);
    CountInDrive = false;
    if (OffsetOf(port) == kCommandOffset && (value & kBsy) != 0) ++Counts.busyReads;
    return value;
}

uint16_t PortRead16(uint16_t port) {
    Count(port, true);
    uint16_t value = SimPortRead16(Before(), port);
    CountInDrive = false;
    return value;
}

void PortWrite8(uint16_t port, uint8_t value) {
    Count(port, false);
    if (OffsetOf(port) == kCommandOffset && value == kPacketCommand) ++Counts.packets;
    SimPortWrite8(Before(), port, value);
    CountInDrive = false;
}

void PortWrite16(uint16_t port, uint16_t value) {
    Count(port, true);
    SimPortWrite16(Before(), port, value);
    CountInDrive = false;
}

uint32_t ReadSteadyTicks() {
    ++Counts.timeOfDay;
    return SimSteadyTicks(&machine->channel);
}

void ReadTimeOfDay(TimeOfDay* now) {
    ++Counts.timeOfDay;
    uint32_t ticks = SimTicksOfDay(&machine->channel);
    now->hours = static_cast<uint8_t>(ticks / 360000);
    now->minutes = static_cast<uint8_t>(ticks / 6000 % 60);
    now->seconds = static_cast<uint8_t>(ticks / 100 % 60);
    now->hundredths = static_cast<uint8_t>(ticks % 100);
}

// No one at the keyboard.
const char* ChannelPortsRefusal() { return nullptr; }
Result GrantChannelPorts(uint16_t, uint16_t) { return Result::kDone; }
int KeyWaiting() { return 0; }
// Nobody presses a key: the whole time passes on the drive's clock.
void WaitForKey(uint32_t waitMs) {
    machine->channel.now += static_cast<uint64_t>(waitMs) * 1000u;
}
int ReadKeyNoEcho() { return 0; }

void ExitProcess(int status) { std::exit(status); }

// A test machine keeps the history of updates in memory, never the system's.
void MachineHistoryPlace(HistoryPlace* place) {
    static std::string history;
    *place = HistoryPlace{nullptr, false, &history, false};
}
