// The update sequence: download mode, write, read back, compare, commit.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "update/microcode.h"

// kUpdateDone when the drive committed the new firmware, kUpdateFailed
// after any failure, kUpdateBroken after a user break.
UpdateResult UpdateFirmware(DataBuffer* transfer, DataBuffer* image,
                            DataBuffer* readBack, const UpdateParameters* parameters);
// kUpdateDone when the read-back equals the image from start on, else
// kUpdateFailed.
UpdateResult VerifyImage(const DataBuffer* image, const DataBuffer* readBack,
                         uint32_t start);
