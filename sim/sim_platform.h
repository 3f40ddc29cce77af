// The machine around the simulated drive: its IDE channel with the virtual
// clock, and a keyboard whose key presses come at given times.  The platform
// functions of platform/platform.h (sim/sim_platform.cpp) act on the one
// machine attached.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/drive.h"

struct SimMachine {
    SimChannel channel;
    std::vector<uint64_t> keyTimes;  // clock readings (microseconds) of key presses
    size_t keysTaken;                // presses read by ReadKeyNoEcho
    OutputFile trace;                // --trace, written as the drive's trace
};

// Machine for the platform functions from now on (null: an empty channel at
// 0x170 and a clock at midnight).
void SimAttach(SimMachine* machine);
SimMachine* SimAttached();
// The end of the run: trace lines of commands still in hand, trace closed.
void SimShutdown(SimMachine* machine);
