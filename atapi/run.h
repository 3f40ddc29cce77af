// SPDX-License-Identifier: MIT
// The run: how it treats the drive, whether the user has broken it off, and
// the clock every wait on the drive is timed with.  The program that runs
// (fwopx, fwid) owns one RunContext from its start to its end and hands it
// to the drive it opens (atapi/drive.h); every wait and every command reads
// it there.
#pragma once
#include <cstdint>

#include "platform/machine.h"
#include "platform/passthrough.h"

enum class RunMode : uint8_t {
    kNormal,  // talk to the drive
    kDebug,   // -. : also dump every packet, write sum.bbb and read.bbb, no time-outs
    kDryRun,  // -, : dump every packet, touch no port, verify nothing
};

struct RunContext {
    RunMode mode;
    // A user break: a key pressed while the run waits on the drive, or a
    // held signal acted on before the next packet command.  Once set it
    // stays to the end of the run: every wait and command seeing it returns
    // at once, printing nothing more, and the run ends with "user break" and
    // status 1.
    bool userBreak;
    // The drive is committing the firmware (Synchronize): a held signal waits
    // for the command's end; a key still ends the wait.
    bool committing = false;
    // fwid --scan: a command the system has not ended within its own
    // time-out (and the margin after it) is given up and left to the
    // system, so that one drive that never answers holds up no other.
    bool scanning = false;
    // The sense line of the last command ExecutePacket began, on whichever
    // drive: key, ASC, ASCQ (sensed false when it printed none), for what
    // the run says to do next.
    bool sensed = false;
    uint8_t sense[3] = {};
    // How the last command through the system's pass-through failed without
    // an answer of the drive (kNone: it did not), for the same.
    PassFailure failure = PassFailure::kNone;
    // The machine the run talks to the drive on (platform/machine.h): its
    // clock, keyboard, ports and pass-through.
    const Machine* machine = nullptr;
};

enum : uint32_t { kTicksPerDay = 8640000 };  // hundredths in 24 hours

// The machine's steady clock in hundredths of a second; 1 in debug
// and dry-run modes, where the clock stands still so that no wait ends by a
// time-out.  Reads the clock and nothing else.
uint32_t ReadTicks(const RunContext* run);
// now - start in ticks, across the steady clock's wrap too.
uint32_t ElapsedTicks(uint32_t start, uint32_t now);
// Looks at the keyboard, as every wait on the drive does after each clock
// reading: a key waiting is a user break, and every key typed is eaten so
// that none reaches the shell.  Returns run->userBreak.
bool LookForKey(RunContext* run);
// A signal held since HoldSignals (platform/platform.h) is a user break;
// looked at between two packet commands.  Returns run->userBreak.
bool LookForHeldSignal(RunContext* run);
// What every wait on the drive looks at after each clock reading: a key
// (LookForKey), and a held signal unless the drive is committing, so that
// neither a user nor a signal has to wait for a command stuck in the drive
// or the kernel.  Returns run->userBreak.
bool LookForBreak(RunContext* run);

// The end of every run of fwopx and fwid: after a user break "user break"
// and status 1, else status.
int EndOfRun(const RunContext* run, int status);
