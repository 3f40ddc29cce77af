// SPDX-License-Identifier: MIT
// The counting machine: each operation counts, then goes on to the machine
// it wraps.
#include "bench/count_platform.h"

bool CountInDrive;

namespace {

enum : uint8_t { kBsy = 0x80, kPacketCommand = 0xA0 };
enum : uint16_t { kDataOffset = 0, kCommandOffset = 7 };

CountingMachine* Of(void* context) { return static_cast<CountingMachine*>(context); }

uint16_t OffsetOf(const CountingMachine* c, uint16_t port) {
    return static_cast<uint16_t>(port - c->base);
}

// Before each access: the hooks, and with no latency the end of every busy
// time the drives still have, so the access finds the work done.
const Machine* Before(CountingMachine* c) {
    if (!c->accessed) {
        c->accessed = true;
        if (c->firstAccess) c->firstAccess();
    }
    if (c->everyAccess) c->everyAccess();
    if (SimChannel* ch = c->noLatency) {
        for (SimDrive* d : ch->position) {
            if (d && d->phase == kPhaseBusy && d->busyUntil > ch->now) ch->now = d->busyUntil;
        }
    }
    CountInDrive = true;
    return c->inner;
}

void Count(CountingMachine* c, uint16_t port, bool wide) {
    if (wide && OffsetOf(c, port) == kDataOffset) {
        ++c->counts.dataWords;
    } else {
        ++c->counts.otherAccesses;
    }
}

uint8_t Read8(void* context, uint16_t port) {
    CountingMachine* c = Of(context);
    Count(c, port, false);
    uint8_t value = MachineRead8(Before(c), port);
    CountInDrive = false;
    if (OffsetOf(c, port) == kCommandOffset && (value & kBsy) != 0) ++c->counts.busyReads;
    return value;
}

uint16_t Read16(void* context, uint16_t port) {
    CountingMachine* c = Of(context);
    Count(c, port, true);
    uint16_t value = MachineRead16(Before(c), port);
    CountInDrive = false;
    return value;
}

void Write8(void* context, uint16_t port, uint8_t value) {
    CountingMachine* c = Of(context);
    Count(c, port, false);
    if (OffsetOf(c, port) == kCommandOffset && value == kPacketCommand) ++c->counts.packets;
    MachineWrite8(Before(c), port, value);
    CountInDrive = false;
}

void Write16(void* context, uint16_t port, uint16_t value) {
    CountingMachine* c = Of(context);
    Count(c, port, true);
    MachineWrite16(Before(c), port, value);
    CountInDrive = false;
}

uint32_t SteadyTicks(void* context) {
    CountingMachine* c = Of(context);
    ++c->counts.timeOfDay;
    return MachineTicks(c->inner);
}

// The rest goes on to the wrapped machine uncounted.
int KeyWaiting(void* context) { return MachineKeyWaiting(Of(context)->inner); }
int ReadKey(void* context) { return MachineReadKey(Of(context)->inner); }
void WaitForKey(void* context, uint32_t waitMs) { MachineWaitForKey(Of(context)->inner, waitMs); }
void Exit(void* context, int status) { MachineExit(Of(context)->inner, status); }
Result GrantChannelPorts(void* context, uint16_t first, uint16_t count) {
    const Machine* m = Of(context)->inner;
    return m->grantChannelPorts(m->context, first, count);
}
const char* PortsRefusal(void* context) {
    const Machine* m = Of(context)->inner;
    return m->channelPortsRefusal(m->context);
}
void HistoryPlaceOf(void* context, HistoryPlace* place) {
    const Machine* m = Of(context)->inner;
    m->historyPlace(m->context, place);
}

}  // namespace

const Machine* CountingMachineValue(CountingMachine* counting, const Machine* inner, uint16_t base,
                                    SimChannel* noLatency) {
    counting->inner = inner;
    counting->base = base;
    counting->noLatency = noLatency;
    counting->counts = PortCounts();
    counting->accessed = false;
    counting->machine = Machine{counting,   SteadyTicks, KeyWaiting,        ReadKey,
                                WaitForKey, Exit,        Read8,             Read16,
                                Write8,     Write16,     GrantChannelPorts, PortsRefusal,
                                HistoryPlaceOf, inner->pass};
    return &counting->machine;
}
