// SPDX-License-Identifier: MIT
// The machine around the simulated drive: its IDE channel with the virtual
// clock, and a keyboard whose key presses come at given times.  The platform
// functions of platform/platform.h (sim/sim_platform.cpp) act on the one
// machine attached.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/drive.h"

struct SimMachine {
    SimChannel channel;
    std::vector<uint64_t> keyTimes;  // clock readings (microseconds) of key presses
    size_t keysTaken;                // presses read by ReadKeyNoEcho
    std::vector<std::pair<uint64_t, int>> signalTimes;  // clock readings of --signal, signals
    size_t signalsSent;
    OutputFile trace;                // --trace, written as the drive's trace
    // The history of the updates run against this drive: FILE.history
    // beside the flash file, or (without --flash) the lines in memory.
    std::string historyPath;
    std::string history;

    // --real-time: the clock is held to the wall clock, and a key pressed on
    // the terminal counts as it does for the real program.
    bool realTime;
    bool keyboard;                   // real time, and standard input is a terminal
    uint64_t wallStart;              // the monotonic clock (microseconds) at the start
    uint64_t clockStart;             // the channel's clock then
};

// Starts real time for the machine from now on: the channel's clock goes on
// from where it is, at the pace of the wall clock.
void SimStartRealTime(SimMachine* machine);

// Machine for the platform functions from now on (null: an empty channel at
// 0x170 and a clock at midnight).
void SimAttach(SimMachine* machine);
SimMachine* SimAttached();
// The end of the run: trace lines of commands still in hand, trace closed.
void SimShutdown(SimMachine* machine);

// The attached machine's clock (microseconds), paced to the wall clock in
// real time, with the --signal signals due by then sent.
uint64_t SimNow();
// Lets the attached machine's time pass up to until, or less: up to the
// next --press or --signal, and not at all while a key waits; in real time
// the wall clock is waited for.
void SimWaitUntil(uint64_t until);
