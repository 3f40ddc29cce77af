// The update sequence: download mode, write, read back, compare, commit.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "update/microcode.h"

// 0 when the drive committed the new firmware, 1 after any failure.
uint16_t UpdateFirmware(DataBuffer* transfer, DataBuffer* image,
                        DataBuffer* readBack, const UpdateParameters* parameters);
// 0 when the read-back equals the image from start on.
uint16_t VerifyImage(const DataBuffer* image, const DataBuffer* readBack,
                     uint32_t start);
