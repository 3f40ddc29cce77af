// SPDX-License-Identifier: MIT
// fwid against the simulated drive: the paths QEMU's drive cannot show
// (a short or failing INQUIRY, another channel, no drive at all); and fwid
// and fwopx alone on nodes that are no drive.  Every failure with an answer
// from the drive, or none, ends with the next step on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

struct FwidCase {
    const char* name;
    std::vector<std::string> simOptions;  // before "--"
    std::vector<std::string> fwidArgs;    // after "fwid"; @ is the test's directory
    const char* out;
    const char* err;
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
const char kNotOpened[] =
    "nothing was sent to a drive; fwid --scan lists the drives there are, by the names --device "
    "takes\n";
const char kNotADrive[] =
    "nothing was sent to a drive: the device named is not a CD/DVD drive; name one with --device "
    "(fwid --scan lists the drives there are)\n";
const char kNoDriveAtSecondaryMaster[] =
    "no drive answered at port 170, master: check the channel (-P, -S or -$xxx) and the position "
    "(-M or -L); a drive the kernel has taken answers only through --device (fwid --scan lists "
    "them)\n";

const FwidCase kCases[] = {
    {"defaults", {}, {}, kIdentified, "", 0},
    {"primary_slave", {"--at", "1f0:slave"}, {"-p", "-l"}, kIdentified, "", 0},
    {"hex_base", {"--at", "1f0:slave"}, {"-$1F0", "/L"}, kIdentified, "", 0},
    {"wrong_channel", {"--at", "1f0"}, {}, "Inquiry WaitSetDrq timeout:FF\nError\n",
     kNoDriveAtSecondaryMaster, 1},
    {"no_drive", {"--no-drive"}, {}, "Inquiry WaitSetDrq timeout:FF\nError\n",
     kNoDriveAtSecondaryMaster, 1},
    {"no_slave", {"--at", "1f0:slave"}, {"-P"}, "Inquiry WaitSetDrq timeout:FF\nError\n",
     "no drive answered at port 1F0, master: check the channel (-P, -S or -$xxx) and the position "
     "(-M or -L); a drive the kernel has taken answers only through --device (fwid --scan lists "
     "them)\n",
     1},
    {"short_reply", {"--fault", "inquiry:1:short=20"}, {}, "Inquiry short reply:20 bytes\n",
     "the drive's identification came short of 36 bytes: check that it is the CD/DVD drive meant "
     "(fwid --scan lists the drives there are), then run again\n",
     1},
    {"check", {"--fault", "inquiry:1:check=02/3A/00"}, {},
     "Inquiry (SKey,ASC,ASCQ)=(02,3A,00) Error\n",
     "the drive refused INQUIRY: power-cycle it, then run again; the drive said (02,3A,00) Not "
     "Ready: Medium not present\n",
     1},
    {"long_reply", {"--fault", "inquiry:1:long=60"}, {}, kIdentified, "", 0},
    // INQUIRY works through a pending unit attention
    {"unit_attention", {"--unit-attention"}, {}, kIdentified, "", 0},
    {"lun_option", {}, {"-U3"}, kUsage, "", 1},
    {"two_options_one_bad", {}, {"-S", "-A"}, kUsage, "", 1},
    // "fwid NODE" is "fwid --device NODE", here the simulated machine's
    // pass-through to its drive; a second name, or one beside --device, is
    // not.
    {"node", {}, {"/dev/sr0"}, kIdentified, "/dev/sr0 is simulated by fwsim: a rehearsal drive, not a real one\n", 0},
    {"device_sg", {"--at", "1f0:slave"}, {"--device=/dev/sg0"}, kIdentified,
     "/dev/sg0 is simulated by fwsim: a rehearsal drive, not a real one\n", 0},
    {"device_check", {"--fault", "inquiry:1:check=02/3A/00"}, {"--device", "/dev/sg0"},
     "Inquiry (SKey,ASC,ASCQ)=(02,3A,00) Error\n",
     "/dev/sg0 is simulated by fwsim: a rehearsal drive, not a real one\n"
     "the drive refused INQUIRY: power-cycle it, then run again; the drive said (02,3A,00) Not "
     "Ready: Medium not present\n",
     1},
    {"device_other_name", {}, {"--device", "/dev/sda"},
     "can't open device /dev/sda: no such device on fwsim's machine (its drive is /dev/sg0 or "
     "/dev/sr0)\n",
     kNotOpened, 1},
    {"device_no_drive", {"--no-drive"}, {"/dev/sr0"},
     "can't open device /dev/sr0: no drive on fwsim's machine (--no-drive)\n", kNotOpened, 1},
    {"scan", {}, {"--scan"},
     "/dev/sg0  /dev/sr0  type 05  OPXMEDIA DVD-ROM OPX4DISC 1.00  CD/DVD drive, simulated by "
     "fwsim\n",
     "", 0},
    {"scan_no_drive", {"--no-drive"}, {"--scan"}, "no drive on fwsim's machine (--no-drive)\n", "", 1},
    {"node_and_port_option", {}, {"-S", "/dev/sr0"},
     "fwid: --device names the drive; -S chooses an IDE channel or device and cannot be used with it\n",
     "", 1},
    {"two_nodes", {}, {"/dev/sr0", "/dev/sr1"}, kUsage, "", 1},
    {"node_and_device", {}, {"--device", "/dev/sr0", "/dev/sr1"}, kUsage, "", 1},
};

// fwid and fwopx alone, through the kernel's pass-through, on names that
// lead to no drive; the directory holds sg250, a node of the SCSI generic
// major whose device is not there, that only root may open (made only as
// root).  Each program ends with the line that names the trouble, then the
// step that fits it.
struct AloneCase {
    const char* name;
    std::vector<std::string> fwidArgs;  // after "fwid"; fwopx takes --device NODE
    const char* node;
    const char* line;    // standard output's last line, @ the test's directory
    const char* advice;  // standard error
    bool asNobody;       // run as user nobody (setpriv), not as the test
};
void PrintTo(const AloneCase& c, std::ostream* os) { *os << c.name; }

const AloneCase kAloneCases[] = {
    {"not_a_drive", {"--device", "/dev/null"}, "/dev/null",
     "/dev/null is not a SCSI generic or CD/DVD device\n", kNotADrive, false},
    {"a_file", {"--device", "@/HEADER.TXT"}, "@/HEADER.TXT",
     "@/HEADER.TXT is not a SCSI generic or CD/DVD device\n", kNotADrive, false},
    {"name_gone", {"@/sg7"}, "@/sg7", "can't open device @/sg7: no such device\n", kNotOpened, false},
    {"device_gone", {"--device", "@/sg250"}, "@/sg250",
     "can't open device @/sg250: no such device\n",
     "nothing was sent to a drive: the node is there, but no device is behind it (unplugged, or its "
     "driver not loaded); fwid --scan lists the drives there are\n",
     false},
    {"not_allowed", {"--device", "@/sg250"}, "@/sg250",
     "can't open device @/sg250: permission denied (root, or read-write access to the node and "
     "CAP_SYS_RAWIO, is needed)\n",
     "nothing was sent to the drive: this user may not open it; run it again as root\n", true},
};

std::string InDir(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

void Expect(const FwidCase& c, const std::vector<std::string>& argv, const TempDir& dir) {
    RunResult r = RunProgram(argv, dir.path());
    EXPECT_EQ(r.out, InDir(c.out, dir.path()));
    EXPECT_EQ(r.err, InDir(c.err, dir.path()));
    EXPECT_EQ(r.status, c.status);
}

class FwidSim : public testing::TestWithParam<FwidCase> {};

TEST_P(FwidSim, PrintsAndEnds) {
    const FwidCase& c = GetParam();
    std::vector<std::string> argv = {FWSIM_BIN};
    argv.insert(argv.end(), c.simOptions.begin(), c.simOptions.end());
    argv.push_back("--");
    argv.push_back(FWID_BIN);
    argv.insert(argv.end(), c.fwidArgs.begin(), c.fwidArgs.end());
    TempDir dir;
    Expect(c, argv, dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, FwidSim, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FwidCase>& param) {
                             return std::string(param.param.name);
                         });

class FwidAlone : public testing::TestWithParam<AloneCase> {};

TEST_P(FwidAlone, PrintsAndEnds) {
    const AloneCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "HEADER.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.00\nx\n");
    for (const char* name : {"FW.MOT", "BOOT.MOT"})
        WriteFileBytes(dir / name, ReadFileBytes(std::string(SAMPLES_DIR) + "/" + name));
    if (mknod((dir / "sg250").c_str(), S_IFCHR | 0600, makedev(21, 250)) != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "mknod needs root";
        if (c.fwidArgs.back() == "@/sg250") GTEST_SKIP() << "mknod needs root";
    }
    // nobody finds the node and the files, and may open only the files.
    std::vector<std::string> user;
    if (c.asNobody) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const std::string line = InDir(c.line, dir.path());
    const std::string advice = InDir(c.advice, dir.path());
    std::vector<std::string> fwid = user;
    fwid.push_back(FWID_BIN);
    for (const std::string& a : c.fwidArgs) fwid.push_back(InDir(a, dir.path()));
    RunResult r = RunProgram(fwid, dir.path());
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, advice);
    EXPECT_EQ(r.status, 1);
    // fwopx prints its banner and the image's sums before it opens the drive.
    std::vector<std::string> fwopx = user;
    fwopx.insert(fwopx.end(), {FWOPX_BIN, "--device", InDir(c.node, dir.path()), "FW.MOT",
                               "BOOT.MOT", "HEADER.TXT"});
    r = RunProgram(fwopx, dir.path());
    EXPECT_EQ(r.out.rfind("Flash Write for OPX4DISC 980402\n", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.size() > line.size() &&
                r.out.compare(r.out.size() - line.size(), line.size(), line) == 0)
        << r.out;
    EXPECT_EQ(r.err, advice);
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FwidAlone, testing::ValuesIn(kAloneCases),
                         [](const testing::TestParamInfo<AloneCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
