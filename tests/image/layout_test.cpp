// SPDX-License-Identifier: MIT
#include "image/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/databuffer.h"
#include "tests/support/run.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// An erased image, all 0xFF, that owns its buffer and frees it at the end of the scope. Pass it by
// reference: a copy would hold the same pointer and free it a second time.
struct Image {
    DataBuffer* b;
    Image() : b(AllocBuffer(kImageSize)) {
        FillBuffer(b);
        b->length = kImageSize;
    }
    ~Image() { FreeBuffer(b); }
    uint8_t& operator[](uint32_t at) { return b->data[at]; }
    // XOR of the little-endian 16-bit words of first..last inclusive.
    uint16_t WordXor(uint32_t first, uint32_t last) const {
        uint16_t x = 0;
        // The last address is the odd one of a word's high byte, so the final word is still taken:
        // for 0x800..0xBFF it starts at 0xBFE.
        for (uint32_t at = first; at < last; at += 2)
            x ^= static_cast<uint16_t>(b->data[at] | b->data[at + 1] << 8);
        return x;
    }
    // The order matters: the mirror copies 0x800..0xFFF with the block sums already in it, and the
    // image sum covers the mirror. Returns the lines that the three steps print.
    std::string Stamp() {
        CaptureStdout();
        StampBlockSums(b);
        CopyMirrorBlock(b);
        StampImageSum(b);
        return GetCapturedStdout();
    }
};

// Repeatable noise: the same seed gives the same image. The multiplication wraps at 32 bits, and
// the byte comes from bits 16 to 23 because the low bits of such a generator repeat after a short
// period.
void Scramble(Image& image, unsigned seed) {
    uint32_t x = seed;
    for (uint32_t i = 0; i < kImageSize; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>(x >> 16);
    }
}

}  // namespace

TEST(Layout, ErasedImageSums) {
    Image image;
    // Each check block sums 0x3FE bytes, which is 511 words; an odd number of FFFF words XORs to
    // FFFF. The image sum takes 0x1EFF0 bytes, an even 63480 words, so they cancel to 0000.
    EXPECT_EQ(image.Stamp(), "sum:FFFF(800-BFD)\nsum:FFFF(C00-FFD)\nsum:0000(1010-1FFFF)\n");
    EXPECT_EQ(image[0xBFE], 0xFF);
    EXPECT_EQ(image[0xBFF], 0xFF);
    EXPECT_EQ(image[0xFFE], 0xFF);
    EXPECT_EQ(image[0xFFF], 0xFF);
    EXPECT_EQ(image[0x1000], 0x00);
    EXPECT_EQ(image[0x1001], 0x00);
    EXPECT_EQ(image.b->length, kImageSize);
}

TEST(Layout, SumIsPrintedLowByteFirst) {
    Image image;
    image[0x800] = 0x12;
    image[0x801] = 0x34;
    // The first word is now 0x3412 and the other 510 words of FFFF cancel, so the sum is 0x3412,
    // printed and stored as 12 34.
    std::string out = image.Stamp();
    EXPECT_EQ(out.substr(0, 18), "sum:1234(800-BFD)\n");
    EXPECT_EQ(image[0xBFE], 0x12);
    EXPECT_EQ(image[0xBFF], 0x34);
}

TEST(Layout, StampedImageChecksOut) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Image image;
        Scramble(image, seed);
        Image before;
        // Copies the bytes, not the struct, so that each Image keeps a buffer of its own.
        std::copy(image.b->data, image.b->data + kImageSize, before.b->data);
        std::string out = image.Stamp();
        // Each check block, its sum included, XORs to zero.
        EXPECT_EQ(image.WordXor(0x800, 0xBFF), 0);
        // The stored sum equals the XOR of the words before it, and a value XORed with itself is
        // zero.
        EXPECT_EQ(image.WordXor(0xC00, 0xFFF), 0);
        // The mirror is the stamped 0x800..0xFFF.
        EXPECT_EQ(0, std::memcmp(image.b->data + 0x1F800, image.b->data + 0x800, 0x800));
        // The image sum is the word XOR of 0x1010..0x1FFFF, mirror included.
        uint16_t sum = image.WordXor(0x1010, 0x1FFFF);
        EXPECT_EQ(image[0x1000], sum & 0xFF);
        EXPECT_EQ(image[0x1001], sum >> 8);
        char line[40];
        std::snprintf(line, sizeof line, "sum:%02X%02X(1010-1FFFF)\n", sum & 0xFF, sum >> 8);
        EXPECT_EQ(out.substr(out.size() - std::strlen(line)), line);
        // Nothing else changed.
        for (uint32_t at = 0; at < kImageSize; ++at) {
            // Three sums of two bytes each and the 0x800 bytes of the mirror are all that may
            // differ from the copy.
            bool stamped = at == 0xBFE || at == 0xBFF || at == 0xFFE || at == 0xFFF ||
                           at == 0x1000 || at == 0x1001 || (at >= 0x1F800 && at < 0x20000);
            if (!stamped) {
                ASSERT_EQ(image[at], before[at]) << at;
            }
        }
    }
}

TEST(Layout, WindowsTakeFilesUpToTheirSize) {
    struct Case {
        bool odc;
        size_t size;
        bool ok;
    } cases[] = {
        {false, 0x6000, true}, {false, 0x6001, false}, {false, 1, true}, {false, 0, false},
        {true, 0xC800, true},  {true, 0xC801, false},  {true, 1, true},  {true, 0, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.odc) + " " + std::to_string(c.size));
        // A fresh erased image for each case, so that the 0xFF bytes next to the window show where
        // the load stopped.
        Image image;
        image.b->length = 0x1234;
        std::string path = dir / "W.BIN";
        WriteFileBytes(path, std::string(c.size, '\x5A'));
        CaptureStdout();
        Result result = c.odc ? LoadOdcFile(path.c_str(), image.b) : LoadDscFile(path.c_str(), image.b);
        std::string out = GetCapturedStdout();
        uint32_t start = c.odc ? kOdcStart : kDscStart;
        EXPECT_EQ(result, c.ok ? Result::kDone : Result::kFailed);
        EXPECT_EQ(image.b->length, 0x1234u);  // the image's length never changes
        if (c.ok) {
            EXPECT_EQ(out, "");
            // The bytes just outside the loaded range must keep the fill, also when the file is
            // shorter than its window.
            EXPECT_EQ(image[start - 1], 0xFF);
            EXPECT_EQ(image[start], 0x5A);
            EXPECT_EQ(image[start + c.size - 1], 0x5A);
            EXPECT_EQ(image[start + c.size], 0xFF);
        } else {
            // An empty file gets no message of its own, only the loader's error line; a file one
            // byte too long is named first.
            EXPECT_EQ(out, c.size == 0 ? std::string("error\n") : path + " so big\nerror\n");
            EXPECT_EQ(image[start], 0xFF);
        }
    }
    Image image;
    std::string missing = dir / "NONE.DSC";
    CaptureStdout();
    EXPECT_EQ(LoadDscFile(missing.c_str(), image.b), Result::kFailed);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + missing + "\nerror\n");
}

// Both files fill their windows, and each has its own byte value, so a byte tells which step wrote
// it last. Loading them the other way round would leave 0xDD at 0x19F00.
TEST(Layout, LaterStepsWinWhereRegionsOverlap) {
    TempDir dir;
    WriteFileBytes(dir / "D.BIN", std::string(0x6000, '\xDD'));
    WriteFileBytes(dir / "O.BIN", std::string(0xC800, '\x0D'));
    Image image;
    Scramble(image, 7);
    ASSERT_EQ(LoadDscFile((dir / "D.BIN").c_str(), image.b), Result::kDone);
    ASSERT_EQ(LoadOdcFile((dir / "O.BIN").c_str(), image.b), Result::kDone);
    // Stamping comes after both loads, since the mirror has to replace file data and the image sum
    // has to cover the final bytes.
    image.Stamp();
    // The Odc file (loaded second) covers the Dsc data up to 0x1DFFF.
    EXPECT_EQ(image[0x19F00], 0x0D);
    EXPECT_EQ(image[0x1DFFF], 0x0D);
    // The first byte past the Odc window, where the Dsc data shows again.
    EXPECT_EQ(image[0x1E000], 0xDD);
    // The mirror replaces the Dsc data from 0x1F800 on.
    EXPECT_EQ(image[0x1F7FF], 0xDD);
    EXPECT_EQ(0, std::memcmp(image.b->data + 0x1F800, image.b->data + 0x800, 0x800));
}
