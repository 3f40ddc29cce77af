// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "image/databuffer.h"
#include "update/microcode.h"
#include "update/update.h"

namespace {

// Checks what can be tested without a drive: how an elapsed time is printed, the form of the
// vendor key, and the length check that VerifyImage makes before comparing. Printed text is caught
// by capturing standard output around a single call, and each capture is ended before the next
// begins.
std::string Elapsed(uint32_t ticks) {
    testing::internal::CaptureStdout();
    PrintElapsedTime(ticks);
    return testing::internal::GetCapturedStdout();
}

TEST(ElapsedTime, WholeSecondsPointTwoDigitHundredths) {
    // Ticks are hundredths of a second: 2531 is 25 seconds and 31 over, and 105 needs the padding
    // zero.
    EXPECT_EQ(Elapsed(2531), "25.31s ");
    EXPECT_EQ(Elapsed(105), "1.05s ");
    EXPECT_EQ(Elapsed(0), "0.00s ");
    EXPECT_EQ(Elapsed(18000), "180.00s ");
}

TEST(VendorId, EightCapitalLetters) {
    ASSERT_EQ(std::string(kVendorId).size(), 8u);
    for (char c : std::string(kVendorId)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
}

// The comparison never reads past either buffer, and a length that wrapped
// below the start offset is never taken for a whole read-back.
TEST(VerifyImage, LengthsThatCannotBeWholeAreNeverCompared) {
    struct Case {
        uint32_t imageLength, readLength, start;
        const char* out;
    } cases[] = {
        {0x21000, 0x20000, 0x1000, "Verify success\n"},
        {0x21000, 0x1FFB8, 0x1000, "Verify length not equ 21000 1ffb8\n"},
        {0x10000, 0x20000, 0x1000, "Verify length not equ 10000 20000\n"},
        // 0x800 - 0x1000 wraps to the read-back's own (wrapped) length
        {0x800, 0xFFFFF800, 0x1000, "Verify length not equ 800 fffff800\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // The memory is full size in every case; only the length fields set below differ.
        DataBuffer* image = AllocBuffer(0x21000);
        DataBuffer* readBack = AllocBuffer(0x21000);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(readBack, nullptr);
        FillBuffer(image);
        FillBuffer(readBack);
        image->length = c.imageLength;
        readBack->length = c.readLength;
        testing::internal::CaptureStdout();
        Result r = VerifyImage(image, readBack, c.start);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // Index 7 is the first letter after "Verify ": 's' for success, 'l' for length.
        EXPECT_EQ(r, c.out[7] == 's' ? Result::kDone : Result::kFailed);
        FreeBuffer(image);
        FreeBuffer(readBack);
    }
}

}  // namespace
