// How this run treats the drive: the one fact every part reads (the
// transport for its dumps, clock and dry run, the update for its dump files
// and verification, the driver for its reports).  Set by the command line.
#pragma once
#include <cstdint>

enum class RunMode : uint8_t {
    kNormal,  // talk to the drive
    kDebug,   // -. : also dump every packet, write sum.bbb and read.bbb, no time-outs
    kDryRun,  // -, : dump every packet, touch no port, verify nothing
};

void SetRunMode(RunMode mode);
RunMode CurrentRunMode();
