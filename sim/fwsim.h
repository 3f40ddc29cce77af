// SPDX-License-Identifier: MIT
// fwsim: runs fwopx or fwid against the simulated drive.
//   fwsim [drive options] -- PROGRAM [arguments]
#pragma once
#include <cstdint>
#include <vector>

#include "sim/bot.h"
#include "sim/drive.h"
#include "sim/sim_platform.h"

struct SimOptions {
    const char* flashPath;        // --flash: null keeps the flash in memory
    SimIdentity identity;         // --id, or as --id-of's drive or the header file says
    bool idGiven;                 // --id given
    const char* idOf;             // --id-of NODE, or null
    const char* identityFrom;     // where identity came from (--id-of's node, the header file), or null
    char key[8];                  // --key
    uint16_t base;                // --at BASE
    bool slave;                   // --at BASE:slave
    bool noDrive;                 // --no-drive
    bool realTime;                // --real-time
    bool unitAttention;           // --unit-attention: 06/29/00 pending at the start
    bool disc;                    // --disc: a disc in the drive (TEST UNIT READY GOOD)
    uint32_t clockTicks;          // --clock, hundredths past midnight
    uint32_t syncSeconds;         // --sync-time
    std::vector<uint32_t> presses;  // --press, hundredths after the start
    std::vector<std::pair<uint32_t, int>> signals;  // --signal: hundredths, signal
    bool blockGiven;              // --block given
    uint32_t block;               // --block BYTES
    std::vector<SimFault> faults;   // --fault, in the order given
    std::vector<uint32_t> corrupt;  // --corrupt
    const char* tracePath;        // --trace
    bool serve;                   // --serve: to the kernel, no PROGRAM
    bool serveUsb;                // --serve-usb: to the kernel behind a USB bridge
    uint16_t usbVendor, usbProduct;  // --usb-id
    BotHabits habits;             // --bridge
    bool usbGiven;                // --usb-id or --bridge given
    bool stats;                   // --stats: the drive's own time at the end
    bool atGiven;                 // --at given
    bool clockGiven;              // --clock given
    char** program;               // PROGRAM and its arguments, null-terminated
};

// The defaults: OPXMEDIA,DVD-ROM OPX4DISC,1.00 at 170:master, 12:00:00.00,
// 20 s of Synchronize, a bridge of USB ID 1209:0001 that passes everything;
// key is the vendor key Program Change must carry.
void SimDefaultOptions(SimOptions* options, const char* key);
// The key the drive wants unless --key says otherwise.  The drive's own
// copy: a host that sends another one is refused, whatever the host thinks.
extern const char kSimDefaultKey[9];
// args: fwsim's arguments after its own name, null-terminated.  0 run;
// 1 rejected with a message; 2 the help text or the version was printed.
int ParseSimOptions(char** args, SimOptions* options);
void PrintSimUsage();
// The drive's identification when no --id says it: --id-of's drive as it
// answers one INQUIRY, or else for fwopx the header file on its command
// line (vendor and product lines, revision 1.00); identityFrom says which.
// A header file that cannot be read leaves the default for fwopx to report,
// one that names the default drive leaves it unsaid.
// SimSetUpDrive says on standard error which the drive answers as ("fwsim:
// the drive answers as ..., from ..."), unless the flash file's FILE.id
// holds another.  0 done; 1 with a message.
int SimTakeIdentity(SimOptions* options);

enum SimProgramKind { kProgramUnknown, kProgramFwopx, kProgramFwid };
// By PROGRAM's file-name part, without its extension and case.
SimProgramKind SimProgramOf(const char* path);

// The channel, the drive on it and the clock as the options say; the drive
// record lives as long as the machine.  0 ready; 1 with a message.
int SimSetUp(const SimOptions* options, SimMachine* machine, SimDrive* drive);
// The trace file --trace names, in storage (null without --trace): written
// as the drive works, under its name once it is closed.  0 done; 1 with a
// message.
int SimCreateTrace(const SimOptions* options, OutputFile* storage, OutputFile** trace);
// The drive alone as the options say: identity, key, faults, flash, and
// trace (already created, or null).  0 ready; 1 with a message, the trace
// discarded.
int SimSetUpDrive(const SimOptions* options, SimDrive* drive, OutputFile* trace);

// The monotonic clock in microseconds: the wall clock --real-time holds the
// machine to, and the drive's time when it is served to the kernel.
uint64_t SimNowMicros();
