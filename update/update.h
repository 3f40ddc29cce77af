// SPDX-License-Identifier: MIT
// The update sequence: download mode, write, read back, compare, commit.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "update/microcode.h"

// kDone when the drive committed the new firmware, kFailed after any
// failure, kBreak after a user break.
Result UpdateFirmware(Drive* drive, DataBuffer* transfer, DataBuffer* image, DataBuffer* readBack,
                      const UpdateParameters* parameters);
// kDone when the read-back equals the image from start on, else kFailed.
Result VerifyImage(const DataBuffer* image, const DataBuffer* readBack, uint32_t start);
