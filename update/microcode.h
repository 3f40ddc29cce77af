// The drive's four vendor microcode commands.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "platform/run_mode.h"

// The image goes to the drive and comes back in chunks of this many bytes.
enum : uint32_t { kMicrocodeChunkSize = 1024 };

// The vendor identification Program Change carries: eight capital letters.
extern const char kVendorId[9];

// What an update needs to know of the run, filled in by whoever starts it.
struct UpdateParameters {
    uint32_t startOffset;  // first image offset written, read back, compared
    uint8_t lun;           // logical unit of the microcode packets
    uint8_t controlByte;   // byte 11 of the microcode packets
    int16_t syncMode;      // 0 or 1: variant of Synchronize Microcode
    RunMode runMode;       // a dry run counts every command as done
};

// What a step of the update came to.
enum UpdateResult : uint16_t {
    kUpdateDone = 0,    // "success"
    kUpdateFailed = 1,  // "Error", or the step's own message
    kUpdateBroken = 2,  // a user break: nothing more printed, the run is to end
};

// Each prints its name, then "success" or "Error".  Write and Read cover the
// image from startOffset to its end; Write, Read and Synchronize print
// their elapsed time before the word.
UpdateResult ProgramChangeCommand(const UpdateParameters* parameters);
UpdateResult WriteMicrocodeCommand(DataBuffer* transfer, DataBuffer* image,
                                   const UpdateParameters* parameters);
UpdateResult ReadMicrocodeCommand(DataBuffer* transfer, DataBuffer* readBack,
                                  const UpdateParameters* parameters);
UpdateResult SynchronizeMicrocodeCommand(const UpdateParameters* parameters);
// "25.31s " for 2531 ticks.
void PrintElapsedTime(uint32_t ticks);
