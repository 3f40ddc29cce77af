// SPDX-License-Identifier: MIT
// The firmware image: the Dsc and Odc windows, the two check-block sums,
// the mirror of the check blocks and the image sum.
#include "image/layout.h"

#include <cstring>

#include "image/binfile.h"
#include "image/report.h"
#include "platform/platform.h"

namespace {

enum : uint32_t {
    kBlock1First = 0x800, kBlock1Last = 0xBFD, kBlock1Sum = 0xBFE,
    kBlock2First = 0xC00, kBlock2Last = 0xFFD, kBlock2Sum = 0xFFE,
    kCheckBlocks = 0x800, kCheckBlocksSize = 0x800, kMirror = 0x1F800,
    kImageSum = 0x1000, kImageSumFirst = 0x1010, kImageSumLast = 0x1FFFF,
};

// A file loaded at the start of a window of the image; the window's own
// record owns nothing and is dropped afterwards.
Result LoadWindow(const char* path, DataBuffer* image, uint32_t start, uint32_t size,
                  InputReport* report) {
    DataBuffer window;
    window.capacity = image->capacity > start ? image->capacity - start : 0;
    if (window.capacity > size) window.capacity = size;
    window.length = 0;
    window.data = image->data + (image->capacity > start ? start : image->capacity);
    uint32_t loaded = ReadBinaryFile(path, &window) == Result::kDone ? window.length : 0;
    if (report != nullptr) {
        report->base = start;
        report->kind = loaded != 0 ? ImageFileKind::kBinary : ImageFileKind::kNone;
        ReportStored(report, 0, loaded);
        // The window holds the file whole: its bytes are the file's.
        if (loaded != 0) Sha256Hex(window.data, loaded, report->sha256);
    }
    if (loaded == 0) {
        Print("error\n");
        return Result::kFailed;
    }
    return Result::kDone;
}

// Stores a sum with the byte at the lower offset printed first, and says so.
void StampSum(DataBuffer* image, uint32_t at, uint16_t sum, uint32_t first, uint32_t last) {
    image->data[at] = static_cast<uint8_t>(sum >> 8);
    image->data[at + 1] = static_cast<uint8_t>(sum & 0xFF);
    Print("sum:%04X(%lX-%lX)\n", sum, static_cast<unsigned long>(first),
          static_cast<unsigned long>(last));
}

uint16_t SwapBytes(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

}  // namespace

Result LoadDscFile(const char* path, DataBuffer* image, InputReport* report) {
    return LoadWindow(path, image, kDscStart, kDscSize, report);
}

Result LoadOdcFile(const char* path, DataBuffer* image, InputReport* report) {
    return LoadWindow(path, image, kOdcStart, kOdcSize, report);
}

void MarkStampedBytes(uint8_t* writers, uint8_t bit) {
    const uint32_t stamped[][2] = {
        {kBlock1Sum, 2}, {kBlock2Sum, 2}, {kImageSum, 2}, {kMirror, kCheckBlocksSize}};
    for (const auto& range : stamped)
        for (uint32_t at = range[0]; at < range[0] + range[1]; ++at) writers[at] |= bit;
}

uint16_t Xor16Sum(const uint8_t* data, uint32_t first, uint32_t last) {
    uint16_t s = 0;
    for (uint32_t offset = first; offset < last; offset += 2)
        s ^= static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    return SwapBytes(s);
}

uint16_t Xor32Sum(const uint8_t* data, uint32_t first, uint32_t last) {
    // The XOR of the little-endian words holds, in each byte, the XOR of
    // the bytes at that place of every word: the words are taken in the
    // machine's own order and the places set in little-endian order after.
    uint32_t x = 0;
    for (uint32_t offset = first; offset < last; offset += 4) {
        uint32_t word;
        std::memcpy(&word, data + offset, sizeof word);
        x ^= word;
    }
    uint8_t place[4];
    std::memcpy(place, &x, sizeof place);
    uint32_t a = static_cast<uint32_t>(place[0]) | static_cast<uint32_t>(place[1]) << 8 |
                 static_cast<uint32_t>(place[2]) << 16 | static_cast<uint32_t>(place[3]) << 24;
    return SwapBytes(static_cast<uint16_t>((a & 0xFFFF) ^ (a >> 16)));
}

void StampBlockSums(DataBuffer* image) {
    StampSum(image, kBlock1Sum, Xor16Sum(image->data, kBlock1First, kBlock1Last),
             kBlock1First, kBlock1Last);
    StampSum(image, kBlock2Sum, Xor16Sum(image->data, kBlock2First, kBlock2Last),
             kBlock2First, kBlock2Last);
}

void CopyMirrorBlock(DataBuffer* image) {
    std::memcpy(image->data + kMirror, image->data + kCheckBlocks, kCheckBlocksSize);
}

void StampImageSum(DataBuffer* image) {
    StampSum(image, kImageSum, Xor32Sum(image->data, kImageSumFirst, kImageSumLast),
             kImageSumFirst, kImageSumLast);
}
