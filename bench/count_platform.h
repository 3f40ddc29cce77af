// SPDX-License-Identifier: MIT
// A machine that counts every port access and clock reading of a run on the
// way through to the machine it wraps (the simulated drive's, for the
// update benchmark and the tests).
#pragma once
#include <cstdint>

#include "platform/machine.h"
#include "sim/drive.h"

struct PortCounts {
    uint64_t dataWords;     // 16-bit accesses of the Data register
    uint64_t otherAccesses; // every other register access, 8 or 16 bits
    uint64_t busyReads;     // Status reads that found BSY set
    uint64_t packets;       // PACKET commands written
    uint64_t timeOfDay;     // clock readings (steadyTicks)
};

struct CountingMachine {
    const Machine* inner;   // the machine every operation goes on to
    uint16_t base;          // the channel's first port, for the register offsets
    // When not null: the drive answers at once; whatever busy time the
    // drives of this simulated channel have left is over before the host's
    // next access, so the host never sees BSY.
    SimChannel* noLatency;
    PortCounts counts;      // what it saw since CountingMachineValue
    void (*firstAccess)();  // called once, at the first port access (null: nothing)
    void (*everyAccess)();  // called at every port access (null: nothing)
    bool accessed;
    Machine machine;        // this machine, as a run is given it
};

// True while a call is inside the wrapped machine (for sorting allocations).
extern bool CountInDrive;

// The counting machine around inner, its counts cleared: the channel's
// ports from base on, noLatency as above.  The hooks are the caller's to set.
const Machine* CountingMachineValue(CountingMachine* counting, const Machine* inner, uint16_t base,
                                    SimChannel* noLatency);
