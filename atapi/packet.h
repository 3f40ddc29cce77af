// SPDX-License-Identifier: MIT
// One ATAPI packet command, through the drive it is sent to (atapi/drive.h).
#pragma once
#include <cstdint>

#include "atapi/drive.h"
#include "image/databuffer.h"
#include "platform/result.h"

enum : uint32_t { kPacketSize = 12 };  // bytes of every command packet

enum class DataPhase : uint8_t { kNone, kIn, kOut };

// What became of a packet command.  result: kDone (and every dry-run call),
// kFailed with its messages printed, or kBreak after a user break (nothing
// printed; the run is to end).  phase: the data phase of a command that is
// done (kNone without data, and in a dry run); moved: the bytes that went
// through it.
struct PacketResult {
    Result result;
    DataPhase phase;
    uint32_t moved;
};

PacketResult ExecutePacket(Drive* drive, uint32_t timeout, const uint8_t* packet,
                           DataBuffer* dataOut, DataBuffer* dataIn);

// A command of the program's own that prints nothing: no dump, no dots, no
// sense line and no REQUEST SENSE (the back end's own failure line aside).
// For a CHECK CONDITION whose sense came with it, sense holds its key, ASC
// and ASCQ; otherwise zeros.  For the pass-through, which brings the sense.
PacketResult ProbePacket(Drive* drive, uint32_t timeout, const uint8_t* packet,
                         DataBuffer* dataIn, uint8_t* sense);
