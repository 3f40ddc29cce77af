// SPDX-License-Identifier: MIT
// The channel a run opens: a port base that cannot be an IDE channel is
// refused before any port is touched, in every run that touches ports; the
// kernel is asked for exactly the channel's eight ports; a signal held
// while the drive works ends the run before the next packet command.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "atapi/packet.h"
#include "driver/fwid.h"
#include "driver/fwopx.h"
#include "platform/platform.h"
#include "tests/atapi/transport_fixture.h"
#include "tests/support/run.h"

namespace {

// fwopx or fwid in this process, in a directory that holds an F/W file, a
// boot file and a header file; the scripted device behind the ports.
class Channel : public Transport {
protected:
    void SetUp() override {
        Transport::SetUp();
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        const char record[] = "S00E00004F50583444495343204657E6\nS10508001234AC\nS9030000FC\n";
        WriteFileBytes("FW.MOT", record);
        WriteFileBytes("BOOT.MOT", record);
        WriteFileBytes("HEADER.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n");
    }
    void TearDown() override {
        Transport::TearDown();
        ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    // args after the program name; fwid when the first is "fwid".
    int Run(std::vector<std::string> args, std::string* lastLine) {
        bool fwid = args[0] == "fwid";
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (!fwid) argv.insert(argv.begin(), const_cast<char*>("fwopx"));
        int status = fwid ? FwidMain(argv.data()) : FwopxMain(argv.data());
        std::string out = Output();
        size_t start = out.size() > 1 ? out.rfind('\n', out.size() - 2) : std::string::npos;
        *lastLine = start == std::string::npos ? out : out.substr(start + 1);
        return status;
    }

    TempDir dir_;
    std::string oldCwd_;
};

struct RefusedBase {
    const char* option;  // as typed
    const char* line;    // what the run says
};

const RefusedBase kRefused[] = {
    {"-$0x1F0", "port base 0 refused: give the hex digits alone, e.g. -$1F0\n"},
    {"-$20", "port base 20 refused: the ports below 100 are the PC's own (interrupt and DMA "
             "controllers, timer); an IDE channel is e.g. -$1F0 or -$170\n"},
    {"-$1F1", "port base 1F1 refused: an IDE channel's base is a multiple of 8, e.g. -$1F0 or -$170\n"},
    {"-$174", "port base 174 refused: an IDE channel's base is a multiple of 8, e.g. -$1F0 or -$170\n"},
    {"-$CF8", "port base CF8 refused: CF8-CFF are the PCI configuration ports; an IDE channel is "
              "e.g. -$1F0 or -$170\n"},
    {"-$FFFF", "port base FFFF refused: an IDE channel's base is a multiple of 8, e.g. -$1F0 or -$170\n"},
};

}  // namespace

TEST_F(Channel, BasesThatCannotBeAnIdeChannelAreRefusedBeforeAnyPortAccess) {
    for (const RefusedBase& c : kRefused) {
        const std::vector<std::vector<std::string>> runs = {
            {c.option, "--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
            {"-.", c.option, "--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
            {"fwid", c.option},
            {"fwid", "-.", c.option},
        };
        for (const std::vector<std::string>& run : runs) {
            SCOPED_TRACE(run[0] + " " + run[1]);
            StartOver();
            std::string line;
            EXPECT_EQ(Run(run, &line), 1);
            EXPECT_EQ(line, c.line);
            EXPECT_TRUE(scripted::Log().empty());
            EXPECT_TRUE(scripted::Grants().empty());
        }
    }
}

TEST_F(Channel, ConvertOnlyAndDryRunsTakeAnyBase) {
    for (const RefusedBase& c : kRefused) {
        for (const char* mode : {"-C", "-,"}) {
            SCOPED_TRACE(std::string(mode) + " " + c.option);
            StartOver();
            std::string line;
            EXPECT_EQ(Run({mode, c.option, "--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"}, &line), 0);
            EXPECT_EQ(line, mode[1] == 'C' ? "Write Bin:FW.bin done\n"
                                           : "0.00s success\n");  // after the packet dump
            EXPECT_TRUE(scripted::Log().empty());
            EXPECT_TRUE(scripted::Grants().empty());
        }
    }
}

// The edges that are channels: exactly their eight ports are asked for,
// before the first access, and no other port is touched.
TEST_F(Channel, ExactlyTheChannelsPortsAreAskedFor) {
    for (uint16_t base : {0x100, 0xCF0, 0xD00, 0xFFF8, 0x1F0}) {
        for (bool fwid : {false, true}) {
            char option[16];
            std::snprintf(option, sizeof option, "-$%X", base);
            SCOPED_TRACE(option);
            StartOver();
            scripted::SetClock(0, 100);  // a second per reading: the empty channel times out
            std::vector<std::string> run = {option, "--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"};
            if (fwid) run = {"fwid", option};
            std::string line;
            EXPECT_EQ(Run(run, &line), 1);
            EXPECT_EQ(line, "Error\n");
            ASSERT_EQ(scripted::Grants().size(), 1u);
            EXPECT_EQ(scripted::Grants()[0].first, base);
            EXPECT_EQ(scripted::Grants()[0].second, 8);
            ASSERT_FALSE(scripted::Log().empty());
            for (const scripted::Access& a : scripted::Log()) {
                EXPECT_TRUE(a.port >= base && a.port - base < 8) << scripted::Describe(a);
            }
        }
    }
}

TEST_F(Channel, RefusedPortsEndTheRunBeforeAnyAccess) {
    scripted::RefuseGrants();
    std::string line;
    EXPECT_EQ(Run({"--allow-gaps", "FW.MOT", "BOOT.MOT", "HEADER.TXT"}, &line), 1);
    EXPECT_EQ(line, "can't access I/O port 0x170: refused\n");
    EXPECT_TRUE(scripted::Log().empty());
}

// A signal held while the drive worked on the command before: the next
// packet command is never started.
TEST_F(Channel, HeldSignalIsAUserBreakBeforeTheNextCommand) {
    EXPECT_EXIT(
        {
            HoldSignals();
            ::raise(SIGTERM);
            uint8_t packet[12] = {0x00};
            scripted::Execute(1000, packet, nullptr, nullptr);
            scripted::EndTheRun();
        },
        ::testing::ExitedWithCode(1), "output\\[user break~\\] exit 1 keys left 0 writes 0");
}
