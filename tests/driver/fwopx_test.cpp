// The run called in the same process, as other front ends call it.
#include "driver/fwopx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "atapi/ports.h"
#include "driver/settings.h"
#include "image/databuffer.h"
#include "tests/image/fail_malloc.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"
#include "update/microcode.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const char (&kBanner)[sizeof kBannerText] = kBannerText;
const char kSRecord[] = "S00E00004F50583444495343204657E6\nS1050800123400\n";

// Runs FwopxMain in a fresh directory holding FW.MOT and BOOT.MOT.
class RunInProcess : public testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        WriteFileBytes("FW.MOT", kSRecord);
        WriteFileBytes("BOOT.MOT", kSRecord);
    }
    void TearDown() override { ASSERT_EQ(::chdir(oldCwd_.c_str()), 0); }

    int Run(std::vector<std::string> args, std::string* out) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        CaptureStdout();
        int status = FwopxMain(argv.data());
        *out = GetCapturedStdout();
        return status;
    }

    TempDir dir_;
    std::string oldCwd_;
};

}  // namespace

TEST_F(RunInProcess, NotEnoughCoreAfterAllThreeAllocations) {
    const size_t imageBlock = sizeof(DataBuffer) + 0x21000;
    for (int failing : {1, 2}) {  // the image buffer, the read-back buffer
        SCOPED_TRACE(failing);
        std::string out;
        FailMallocOfSize(imageBlock, failing);
        int status = Run({"fwopx", "-C", "FW.MOT", "BOOT.MOT"}, &out);
        int calls = MallocCallsOfSize(imageBlock);
        FailMallocOfSize(0, 0);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, std::string(kBanner) + "not enough core\n");
        EXPECT_EQ(calls, 2);  // the read-back buffer is tried either way
        EXPECT_FALSE(FileExists("BOOT.bin"));
    }
}

TEST_F(RunInProcess, RepeatedRunsStartAfresh) {
    std::string first, second, third;
    printElapsed = 0;
    EXPECT_EQ(Run({"fwopx", "-.", "-C", "FW.MOT", "BOOT.MOT"}, &first), 0);
    EXPECT_EQ(RunMode, 1);
    EXPECT_EQ(DebugLevel, 1);
    EXPECT_EQ(printElapsed, 1);
    EXPECT_EQ(Run({"FLASH", "-C", "FW.MOT", "BOOT.MOT"}, &second), 0);
    EXPECT_EQ(RunMode, 0);
    EXPECT_EQ(DebugLevel, 0);
    EXPECT_EQ(first, second);
    // The program name of the earlier run does not stay either.
    EXPECT_EQ(Run({"/opt/FLASH.EXE"}, &third), 1);
    EXPECT_EQ(third.substr(0, sizeof kBanner - 1 + 12), std::string(kBanner) + "usage:flash ");
    EXPECT_EQ(Run({"fwopx"}, &third), 1);
    EXPECT_EQ(third.substr(0, sizeof kBanner - 1 + 12), std::string(kBanner) + "usage:fwopx ");
}

TEST_F(RunInProcess, NoProgramPathMeansNoArguments) {
    char* argv[] = {nullptr};
    CaptureStdout();
    EXPECT_EQ(FwopxMain(argv), 1);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out.substr(0, sizeof kBanner - 1 + 12), std::string(kBanner) + "usage:fwopx ");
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
    };
    for (const Case& c : cases) {
        char out[13];
        BinOutputName(c.input, out);
        EXPECT_STREQ(out, c.output) << c.input;
    }
}
