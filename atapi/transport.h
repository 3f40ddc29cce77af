// SPDX-License-Identifier: MIT
// The back end of a drive (atapi/drive.h).  ExecutePacket (atapi/packet.h)
// is the front end every back end shares: the dry run, the debug dump of the
// packet, the progress dots, the debug lines after a data phase, the sense
// line and the REQUEST SENSE commands a failing command brings.  Under it a
// back end moves one packet and its data to the drive by some path and says
// how it went, through the operations of its PacketOps:
//
//   open  (may be null) makes the drive ready to take a packet; the debug
//         dump is printed after it.  kDone, kFailed (with whatever open
//         prints) or kBreak.
//   run   sends the packet, runs the data phase in the direction the drive
//         asks for, and fills the outcome.  It prints only its own failure
//         messages; a message printed after data moved is printed after
//         ShowProgress(request->progress, bytes moved so far).
//   Neither is called in a dry run.  Time is the run's clock (atapi/run.h),
//   in ticks; in debug mode it stands still (every reading is 1), so no wait
//   ends by a time-out there.  A wait reads the clock and then looks for a
//   key (LookForKey), and ends with kBreak when the run has a user break.
#pragma once
#include <cstdint>

#include "atapi/packet.h"
#include "image/databuffer.h"

enum : uint32_t { kSenseBytes = 100 };  // sense data the front end keeps

enum class PacketStatus : uint8_t {
    kGood,    // the command completed
    kCheck,   // it ended in error and the drive is asked for its sense data:
              // CHECK status, or a data phase that ended with CHECK or that
              // ran out of time (its message printed)
    kFailed,  // no answer, a time-out before any data, a status that means
              // neither, or data offered in a direction without a buffer
    kBreak,   // a user break (atapi/run.h): nothing more is printed or sent
};

// Progress dots: one for every 4,096 bytes a data phase has moved.
struct Progress {
    uint32_t shown;  // bytes the dots printed so far stand for
};
// Prints the dots still owed for `moved` bytes of the current phase.  Calling
// it as the bytes move or once at the end prints the same dots.
void ShowProgress(Progress* progress, uint32_t moved);

struct PacketRequest {
    uint32_t timeout;       // ticks the command may take once the packet is sent
    const uint8_t* packet;  // kPacketSize bytes
    DataBuffer* dataOut;    // length bytes to send, or null
    DataBuffer* dataIn;     // storage for the reply (length is set), or null
    bool debug;             // the data-phase line wants errorRegister
    Progress* progress;     // for the dots while data moves
};

struct PacketOutcome {
    PacketStatus status;
    DataPhase phase;        // the data phase the drive asked for, if it began
    bool phaseEnded;        // that phase ran to its end (no time-out)
    uint32_t moved;         // bytes through the data phase, dropped ones included
    uint8_t errorRegister;  // debug, after a data-out phase: the drive's Error register
    uint8_t senseLength;    // sense bytes that came with the command; 0: the
                            // front end sends REQUEST SENSE through run
    uint8_t sense[kSenseBytes];
};
