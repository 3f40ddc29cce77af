// SPDX-License-Identifier: MIT
// A drive: the handle every packet command (atapi/packet.h) and every
// vendor command goes through.  A small record of the back end's operations,
// the back end's own state (the IDE register map, the open pass-through
// device) and the run it works for.  A program opens one, uses it, closes it.
#pragma once
#include <cstdint>

#include "atapi/run.h"
#include "platform/passthrough.h"
#include "platform/result.h"

struct Drive;
struct IdePortMap;
struct PacketRequest;
struct PacketOutcome;

// What a back end does (atapi/transport.h says how):
//   open   (may be null) makes the drive ready to take a packet, before the
//          debug dump: kDone, kFailed (with whatever it prints) or kBreak.
//   run    sends the packet, runs the data phase and fills the outcome.
//   close  (may be null) lets the drive go.
struct PacketOps {
    const char* name;
    Result (*open)(Drive* drive);
    void (*run)(Drive* drive, const PacketRequest* request, PacketOutcome* outcome);
    void (*close)(Drive* drive);
};

struct Drive {
    const PacketOps* ops;  // null: no drive open
    void* self;            // the back end's own: IdePortMap*, PassDevice*, ...
    RunContext* run;       // the run the drive works for
};

// The drive on the IDE channel at portBase, through the task-file registers
// in ports: the register map set, and, unless this is a dry run, the base
// checked, exactly its eight ports asked for (every other privilege then
// given up) and SIGINT, SIGTERM, SIGHUP and SIGQUIT held from here to the
// end of the run.  Nothing is touched before.  kDone, or kFailed with its
// message.  ports must stay while the drive is used.
Result OpenIdeDrive(IdePortMap* ports, uint16_t portBase, int16_t isMaster, RunContext* run,
                    Drive* drive);
// The IDE drive over a register map already set, nothing checked or asked
// for (the self-test, the tests' scripted devices).
Drive IdeDrive(IdePortMap* ports, RunContext* run);

// The drive the system's pass-through knows by name (platform/
// passthrough.h): /dev/sgN, or /dev/srN and the SG node behind it, under
// Linux.  From then on SIGINT, SIGTERM, SIGHUP and SIGQUIT are held to the
// end of the run.  kDone, or kFailed with its line printed.
//
// On the way through the system: its time-out is the command's own (ticks
// of 1/100 s; at least 20 s when data go to the drive); while the command is
// in flight a key ends the run ("user break", the request left to the
// system); lengths are what the system says moved; a CHECK CONDITION brings
// the sense the system fetched; every other failure prints the system's own
// line and ends the command as a failure.  A drive that does not open:
// kFailed with the system's line, and *failure (when given) says why.
Result OpenPassDrive(const char* name, RunContext* run, Drive* drive,
                     PassOpenFailure* failure = nullptr);

// A drive opened by OpenPassDrive whose medium holds a mounted file system:
// true, with where in mountPoint (size bytes).  False for any other drive.
bool DriveMountPoint(const Drive* drive, char* mountPoint, size_t size);

// Lets the drive go; a drive never opened (ops null) is left as it is.
void CloseDrive(Drive* drive);
