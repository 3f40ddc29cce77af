// SPDX-License-Identifier: MIT
// The run called in the same process, as other front ends call it, here
// against the simulated drive in place of the real ports.
#include "driver/fwopx.h"
#include "driver/settings.h"
#include "driver/steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver/simulated_drive.h"
#include "tests/image/fail_malloc.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string kBanner = kBannerText;
const char kSRecord[] = "S00E00004F50583444495343204657E6\nS10508001234AC\nS9030000FC\n";

// Runs FwopxMain in a fresh directory holding FW.MOT, BOOT.MOT and HEADER.TXT.
class RunInProcess : public testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        WriteFileBytes("FW.MOT", kSRecord);
        WriteFileBytes("BOOT.MOT", kSRecord);
        WriteFileBytes("HEADER.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n");
    }
    void TearDown() override { ASSERT_EQ(::chdir(oldCwd_.c_str()), 0); }

    // One run against a drive of its own; packets: what the drive took.
    int Run(std::vector<std::string> args, std::string* out, uint32_t* packets = nullptr) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        SimulatedDrive drive;
        CaptureStdout();
        int status = FwopxMain(argv.data());
        *out = GetCapturedStdout();
        if (packets) *packets = drive.Packets();
        return status;
    }

    TempDir dir_;
    std::string oldCwd_;
};

const std::vector<std::string> kUpdate = {"fwopx", "--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"};
const std::vector<std::string> kConvert = {"fwopx", "-C", "FW.MOT", "BOOT.MOT"};

}  // namespace

// Memory runs out at each allocation in turn, until a run gets all it
// asks for: every run before that says "not enough core", ends with status
// 1, writes no file and sends the drive nothing, whichever buffer it was.
TEST_F(RunInProcess, NotEnoughCoreWhicheverBufferIsShort) {
    for (const std::vector<std::string>& args : {kUpdate, kConvert}) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(args[1] + " out of memory at allocation " + std::to_string(at));
            std::string out;
            uint32_t packets = 0;
            RunOutOfMemoryAt(at);
            int status = Run(args, &out, &packets);
            bool ranOut = MemoryRanOut();
            RunOutOfMemoryAt(0);
            if (!ranOut) {
                EXPECT_EQ(status, 0) << out;
                break;
            }
            EXPECT_EQ(status, 1);
            EXPECT_EQ(out, kBanner + "not enough core\n");
            EXPECT_EQ(packets, 0u);
            EXPECT_FALSE(FileExists("BOOT.bin"));
            EXPECT_FALSE(FileExists("FW.bin"));
        }
    }
}

// A run after others in the same process prints and sends what it would
// as the first: neither debug mode, nor a dry run, nor the program name of
// an earlier run stays.
TEST_F(RunInProcess, RepeatedRunsStartAfresh) {
    std::string first, debug, dry, again;
    uint32_t packets = 0;
    ASSERT_EQ(Run(kUpdate, &first, &packets), 0);
    uint32_t firstPackets = packets;
    EXPECT_GT(firstPackets, 0u);

    std::vector<std::string> debugArgs = kUpdate;
    debugArgs.insert(debugArgs.begin() + 1, "-.");
    EXPECT_EQ(Run(debugArgs, &debug), 0);
    EXPECT_NE(debug, first);
    ASSERT_TRUE(FileExists("sum.bbb"));
    std::remove("sum.bbb");
    std::remove("read.bbb");
    EXPECT_EQ(Run(kUpdate, &again, &packets), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(packets, firstPackets);
    EXPECT_FALSE(FileExists("sum.bbb"));
    EXPECT_FALSE(FileExists("read.bbb"));

    std::vector<std::string> dryArgs = kUpdate;
    dryArgs.insert(dryArgs.begin() + 1, "-,");
    EXPECT_EQ(Run(dryArgs, &dry, &packets), 0);
    EXPECT_EQ(packets, 0u);
    EXPECT_EQ(Run(kUpdate, &again, &packets), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(packets, firstPackets);

    // The program name of the earlier run does not stay either.
    std::string usage;
    EXPECT_EQ(Run({"/opt/FLASH.EXE"}, &usage), 1);
    EXPECT_EQ(usage, kBanner + "usage:flash " + kUsageAfterName);
    EXPECT_EQ(Run({"fwopx"}, &usage), 1);
    EXPECT_EQ(usage, kBanner + "usage:fwopx " + kUsageAfterName);
}

TEST_F(RunInProcess, NoProgramPathMeansNoArguments) {
    char* argv[] = {nullptr};
    CaptureStdout();
    EXPECT_EQ(FwopxMain(argv), 1);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, kBanner + "usage:fwopx " + kUsageAfterName);
}

TEST(BinOutputName, NamePartOfAtMostEightAndBin) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"FW.MOT", "FW.bin"},
        {"C:\\SRC\\BOOT.MOT", "BOOT.bin"},
        {"FIRMWARE1.MOT", "FIRMWARE.bin"},
        {"sub/dir/fw.mot", "fw.bin"},
        {"noext", "noext.bin"},
        {"A:LONGERNAME", "LONGERNA.bin"},
        // 8 characters, not bytes, and never a part of one (UTF-8 on Linux)
        {"FÜRMWARE1.MOT", "FÜRMWARE.bin"},
        {"ABCDEFGÜ.MOT", "ABCDEFGÜ.bin"},
        {"ABCDEFG\xF0\x9F\x98\x80X.MOT", "ABCDEFG\xF0\x9F\x98\x80.bin"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.MOT",
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.bin"},
        // a name that is no UTF-8 (Latin-1, an overlong '/', a surrogate):
        // 8 bytes, as ever
        {"ABCDEFG\xDCH.MOT", "ABCDEFG\xDC.bin"},
        {"\xC0\xAF" "ABCDEFGH.MOT", "\xC0\xAF" "ABCDEF.bin"},
        {"AB\xED\xA0\x80" "CDEFGH.MOT", "AB\xED\xA0\x80" "CDE.bin"},
    };
    for (const Case& c : cases) {
        char out[kOutputNameSize];
        BinOutputName(c.input, out);
        EXPECT_STREQ(out, c.output) << c.input;
    }
}
