// SPDX-License-Identifier: MIT
// Where things sit in the 0x21000-byte firmware image, and its checksums.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "platform/result.h"

enum : uint32_t {
    kImageSize = 0x21000,
    kDscStart = 0x19F00, kDscSize = 0x6000,
    kOdcStart = 0x11800, kOdcSize = 0xC800,
};

struct InputReport;

// A binary file into its window: kDone loaded, kFailed ("error").  A
// report, when given, learns where the file's bytes went (fwopx --check).
Result LoadDscFile(const char* path, DataBuffer* image, InputReport* report = nullptr);
Result LoadOdcFile(const char* path, DataBuffer* image, InputReport* report = nullptr);
// Sets bit in the map (one byte per image offset) at every byte that the
// three stamping steps write: the sums and the mirror block.
void MarkStampedBytes(uint8_t* writers, uint8_t bit);
void StampBlockSums(DataBuffer* image);
void CopyMirrorBlock(DataBuffer* image);
void StampImageSum(DataBuffer* image);
uint16_t Xor16Sum(const uint8_t* data, uint32_t first, uint32_t last);
uint16_t Xor32Sum(const uint8_t* data, uint32_t first, uint32_t last);
