// The drive's four vendor microcode commands.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "platform/run_mode.h"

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

// Each prints its name, then "success" (0) or "Error" (1).  Write and Read
// cover the image from startOffset to its end; Write, Read and Synchronize
// print their elapsed time.
uint16_t ProgramChangeCommand(const UpdateParameters* parameters);
uint16_t WriteMicrocodeCommand(DataBuffer* transfer, DataBuffer* image,
                               const UpdateParameters* parameters);
uint16_t ReadMicrocodeCommand(DataBuffer* transfer, DataBuffer* readBack,
                              const UpdateParameters* parameters);
uint16_t SynchronizeMicrocodeCommand(const UpdateParameters* parameters);
// "25.31s " for 2531 ticks.
void PrintElapsedTime(uint32_t ticks);
