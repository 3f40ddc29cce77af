#include <gtest/gtest.h>

#include <string>

#include "update/microcode.h"

namespace {

std::string Elapsed(uint32_t ticks) {
    testing::internal::CaptureStdout();
    PrintElapsedTime(ticks);
    return testing::internal::GetCapturedStdout();
}

TEST(ElapsedTime, WholeSecondsPointTwoDigitHundredths) {
    EXPECT_EQ(Elapsed(2531), "25.31s ");
    EXPECT_EQ(Elapsed(105), "1.05s ");
    EXPECT_EQ(Elapsed(0), "0.00s ");
    EXPECT_EQ(Elapsed(18000), "180.00s ");
}

TEST(VendorId, EightCapitalLetters) {
    ASSERT_EQ(std::string(kVendorId).size(), 8u);
    for (char c : std::string(kVendorId)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
}

}  // namespace
