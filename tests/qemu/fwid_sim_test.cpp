// SPDX-License-Identifier: MIT
// fwid against the simulated drive: the paths QEMU's drive cannot show
// (a short or failing INQUIRY, another channel, no drive at all).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

struct FwidCase {
    const char* name;
    std::vector<std::string> simOptions;  // before "--"
    std::vector<std::string> fwidArgs;    // after "fwid"
    const char* out;
    int status;
};

// Test names and messages show the case by its name.
void PrintTo(const FwidCase& c, std::ostream* os) { *os << c.name; }

const char kIdentified[] =
    "Inquiry success\n"
    "device type: 05\n"
    "vendor:      OPXMEDIA\n"
    "product:     DVD-ROM OPX4DISC\n"
    "revision:    1.00\n";
const char kUsage[] = "usage:fwid [-P|-S|-$xxx] [-M|-L] [-.]\n";

const FwidCase kCases[] = {
    {"defaults", {}, {}, kIdentified, 0},
    {"primary_slave", {"--at", "1f0:slave"}, {"-p", "-l"}, kIdentified, 0},
    {"hex_base", {"--at", "1f0:slave"}, {"-$1F0", "/L"}, kIdentified, 0},
    {"wrong_channel", {"--at", "1f0"}, {}, "Inquiry WaitSetDrq timeout:FF\nError\n", 1},
    {"no_drive", {"--no-drive"}, {}, "Inquiry WaitSetDrq timeout:FF\nError\n", 1},
    {"short_reply", {"--fault", "inquiry:1:short=20"}, {}, "Inquiry short reply:20 bytes\n", 1},
    {"check", {"--fault", "inquiry:1:check=02/3A/00"}, {},
     "Inquiry (SKey,ASC,ASCQ)=(02,3A,00) Error\n", 1},
    {"long_reply", {"--fault", "inquiry:1:long=60"}, {}, kIdentified, 0},
    // INQUIRY works through a pending unit attention
    {"unit_attention", {"--unit-attention"}, {}, kIdentified, 0},
    {"lun_option", {}, {"-U3"}, kUsage, 1},
    {"two_options_one_bad", {}, {"-S", "-A"}, kUsage, 1},
    // "fwid NODE" is "fwid --device NODE" (the simulated machine has no
    // SCSI generic devices); a second name, or one beside --device, is not.
    {"node", {}, {"/dev/sr0"}, "can't open device /dev/sr0: SCSI generic devices are not available here\n", 1},
    {"node_and_port_option", {}, {"-S", "/dev/sr0"},
     "fwid: --device names the drive; -S chooses an IDE channel or device and cannot be used with it\n", 1},
    {"two_nodes", {}, {"/dev/sr0", "/dev/sr1"}, kUsage, 1},
    {"node_and_device", {}, {"--device", "/dev/sr0", "/dev/sr1"}, kUsage, 1},
};

class FwidSim : public testing::TestWithParam<FwidCase> {};

TEST_P(FwidSim, PrintsAndEnds) {
    const FwidCase& c = GetParam();
    std::vector<std::string> argv = {FWSIM_BIN};
    argv.insert(argv.end(), c.simOptions.begin(), c.simOptions.end());
    argv.push_back("--");
    argv.push_back(FWID_BIN);
    argv.insert(argv.end(), c.fwidArgs.begin(), c.fwidArgs.end());
    TempDir dir;
    RunResult r = RunProgram(argv, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FwidSim, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FwidCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
