// The drive's four vendor microcode commands.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

// The vendor identification Program Change carries: eight capital letters.
extern const char kVendorId[9];
// Non-zero: Write, Read and Synchronize print their elapsed time.
extern int16_t printElapsed;

uint16_t ProgramChangeCommand();
uint16_t WriteMicrocodeCommand(DataBuffer* transfer, DataBuffer* image,
                               uint32_t address, uint8_t lun,
                               uint8_t controlByte);
uint16_t ReadMicrocodeCommand(DataBuffer* transfer, DataBuffer* readBack,
                              uint32_t address, uint8_t lun,
                              uint8_t controlByte);
uint16_t SynchronizeMicrocodeCommand(int16_t syncMode, uint8_t lun,
                                     uint8_t controlByte);
// "25.31s " for 2531 ticks.
void PrintElapsedTime(uint32_t ticks);
