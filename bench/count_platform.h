// SPDX-License-Identifier: MIT
// The platform functions over the simulated drive, with every port access
// and clock reading counted on the way through.  The update benchmark links
// this file in place of sim/sim_platform.cpp.
#pragma once
#include <cstdint>

#include "sim/sim_platform.h"

struct PortCounts {
    uint64_t dataWords;     // 16-bit accesses of the Data register
    uint64_t otherAccesses; // every other register access, 8 or 16 bits
    uint64_t busyReads;     // Status reads that found BSY set
    uint64_t packets;       // PACKET commands written
    uint64_t timeOfDay;     // clock readings (ReadSteadyTicks)
};

// What the counting platform saw since CountAttach.
extern PortCounts Counts;
// True while a call is inside the drive model (for sorting allocations).
extern bool CountInDrive;
// Called once, at the first port access of the run (null: nothing).
extern void (*CountFirstAccess)();
// Called at every port access (null: nothing).
extern void (*CountEveryAccess)();

// The machine the platform functions act on from now on, counts cleared.
// noLatency: the drive answers at once; whatever busy time it has left is
// over before the host's next access, so the host never sees BSY.
void CountAttach(SimMachine* machine, bool noLatency);
