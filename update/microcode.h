// SPDX-License-Identifier: MIT
// The drive's four vendor microcode commands.
#pragma once
#include <cstdint>
#include "atapi/drive.h"
#include "image/databuffer.h"
#include "platform/result.h"

// The image goes to the drive and comes back in chunks of this many bytes.
enum : uint32_t { kMicrocodeChunkSize = 1024 };

// The vendor identification Program Change carries: eight capital letters.
extern const char kVendorId[9];

// What an update needs to know of the run, filled in by whoever starts it.
// How far an update came: the step it was in when it stopped.
enum class UpdateStep : uint8_t {
    kProgramChange,
    kWrite,
    kRead,
    kVerify,
    kSynchronize,
    kSynchronizeTimedOut,  // the commit did not end within its 3 minutes
    kDone,
};

struct UpdateParameters {
    uint32_t startOffset;  // first image offset written, read back, compared
    uint8_t lun;           // logical unit of the microcode packets
    uint8_t controlByte;   // byte 11 of the microcode packets
    int16_t syncMode;      // 0 or 1: variant of Synchronize Microcode
    UpdateStep* reached;   // when not null: set to the step in hand, as the update goes
    // When not null: indexed by UpdateStep, the ticks Write, Read and
    // Synchronize took, as printed (kNotTimed: not printed).
    uint32_t* elapsed;
};
enum : uint32_t { kNotTimed = 0xFFFFFFFFu };

// Each sends its packets to the drive and prints its name, then "success"
// (kDone) or "Error" (kFailed); after a user break (kBreak) nothing more is
// printed and the run is to end.  A dry run counts every command but
// Synchronize as done.  Write and Read cover the image from startOffset to
// its end; Write, Read and Synchronize print their elapsed time before the
// word.
Result ProgramChangeCommand(Drive* drive, const UpdateParameters* parameters);
Result WriteMicrocodeCommand(Drive* drive, DataBuffer* transfer, DataBuffer* image,
                             const UpdateParameters* parameters);
Result ReadMicrocodeCommand(Drive* drive, DataBuffer* transfer, DataBuffer* readBack,
                            const UpdateParameters* parameters);
Result SynchronizeMicrocodeCommand(Drive* drive, const UpdateParameters* parameters);
// "25.31s " for 2531 ticks.
void PrintElapsedTime(uint32_t ticks);
