// SPDX-License-Identifier: MIT
// fwid in the test's own process, against a simulated drive whose
// identification holds bytes no drive option can give it.
#include "driver/fwid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/driver/simulated_drive.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Control codes, DEL and bytes above 0x7F show as '.', so that a drive
// cannot send the terminal anything but text; blank and '~', the ends of
// printable ASCII, show as they are.
TEST(Fwid, BytesOutsidePrintableAsciiShowAsDots) {
    SimulatedDrive drive;
    std::memcpy(drive.drive.identity.vendor, "\x07OPX\x1B[2J", 8);
    std::memcpy(drive.drive.identity.product, " ~\x7F\x80\xFF\x1F\x01\x00 DVD-ROM", 16);
    std::memcpy(drive.drive.identity.revision, "1\x00\x0A\x0D", 4);
    char program[] = "fwid";
    char* argv[] = {program, nullptr};
    CaptureStdout();
    int status = FwidMain(argv);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "Inquiry success\n"
              "device type: 05\n"
              "vendor:      .OPX.[2J\n"
              "product:      ~...... DVD-ROM\n"
              "revision:    1...\n");
}
