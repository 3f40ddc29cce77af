// SPDX-License-Identifier: MIT
// Whole updates through the simulated drive: what the user sees, what the
// drive received (its trace), and what its flash holds afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/srec_reference.h"
#include "tests/support/texts.h"

namespace {

const uint32_t kImage = 0x21000;

// One packet as the drive's trace shows it.
struct TracedPacket {
    uint8_t bytes[12];
    std::string dir;  // "in" or "out"
    uint32_t moved;
    uint8_t status;
    std::string hdr;  // Write Microcode: the 48 header bytes in hex
};

std::vector<TracedPacket> ParseTrace(const std::string& text) {
    std::vector<TracedPacket> packets;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        TracedPacket p = {};
        for (uint8_t& b : p.bytes) {
            std::string w;
            words >> w;
            b = static_cast<uint8_t>(std::stoul(w, nullptr, 16));
        }
        std::string w;
        while (words >> w) {
            size_t eq = w.find('=');
            std::string key = w.substr(0, eq), value = w.substr(eq + 1);
            if (key == "in" || key == "out") {
                p.dir = key;
                p.moved = static_cast<uint32_t>(std::stoul(value));
            } else if (key == "status") {
                p.status = static_cast<uint8_t>(std::stoul(value, nullptr, 16));
            } else if (key == "hdr") {
                p.hdr = value;
            }
        }
        packets.push_back(p);
    }
    return packets;
}

// "" when the two byte strings are equal, else where they first differ:
// a failure then names an offset instead of dumping 135,168 bytes.
std::string Difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    char text[80];
    std::snprintf(text, sizeof text, "first difference at %zx (sizes %zx, %zx)", i, a.size(), b.size());
    return text;
}

std::vector<TracedPacket> WithOpcode(const std::vector<TracedPacket>& all, uint8_t op) {
    std::vector<TracedPacket> some;
    for (const TracedPacket& p : all)
        if (p.bytes[0] == op) some.push_back(p);
    return some;
}

uint32_t Address(const TracedPacket& p) {
    return static_cast<uint32_t>(p.bytes[3]) << 16 | p.bytes[4] << 8 | p.bytes[5];
}

// The length of the elapsed time ("12.34s ") that begins out at i, or 0.
size_t ElapsedAt(const std::string& out, size_t i) {
    auto digit = [&](size_t k) { return k < out.size() && isdigit(static_cast<unsigned char>(out[k])); };
    size_t j = i;
    while (digit(j)) ++j;
    bool elapsed = j > i && out.size() >= j + 5 && out[j] == '.' && digit(j + 1) &&
                   digit(j + 2) && out.compare(j + 3, 2, "s ") == 0;
    return elapsed ? j + 5 - i : 0;
}

// Where the expected text says "#s ", the time printed there depends on how
// long the drive model takes for each access and is not the point; there
// out's time reads "#s " too.  Every other time (a time-out, a Synchronize
// as long as the drive was told to take) must be printed as it stands.
std::string Timed(const std::string& out, const std::string& expected) {
    std::string text;
    size_t j = 0;  // the place in expected, while out agrees with it
    for (size_t i = 0; i < out.size();) {
        size_t n = ElapsedAt(out, i);
        if (j != std::string::npos && n > 0 && expected.compare(j, 3, "#s ") == 0) {
            text += "#s ";
            i += n;
            j += 3;
            continue;
        }
        j = j != std::string::npos && j < expected.size() && out[i] == expected[j] ? j + 1
                                                                                  : std::string::npos;
        text += out[i++];
    }
    return text;
}

// Every time read as "#s ": for runs whose output is compared only in part.
std::string Untimed(const std::string& out) {
    std::string text;
    for (size_t i = 0; i < out.size();) {
        size_t n = ElapsedAt(out, i);
        text += n > 0 ? "#s " : out.substr(i, 1);
        i += n > 0 ? n : 1;
    }
    return text;
}

// The vendor identification fwopx must send with Program Change: the
// drive is told it here, so that a host sending anything else is refused.
const char kDriveKey[] = "OPXMEDIA";

// What a run through fwsim's pass-through (options hold --device NODE or
// --device=NODE) says of the drive first: that fwsim simulates it.
std::string SimulatedMark(const std::vector<std::string>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
        std::string node = options[i].rfind("--device=", 0) == 0 ? options[i].substr(9)
                           : options[i] == "--device" && i + 1 < options.size() ? options[i + 1]
                                                                                : "";
        if (!node.empty()) return node + " is simulated by fwsim: a rehearsal drive, not a real one\n";
    }
    return "";
}

// A run of fwopx under fwsim in a scratch directory that holds the samples.
class UpdateRun : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"FW.MOT", "BOOT.MOT", "HEADER.TXT"})
            WriteFileBytes(dir / name, ReadFileBytes(std::string(SAMPLES_DIR) + "/" + name));
        // The image as the drive should end up holding it: the convert-only
        // output of the boot file is the whole stamped image.
        TempDir convert;
        for (const char* name : {"FW.MOT", "BOOT.MOT"})
            WriteFileBytes(convert / name, ReadFileBytes(dir / name));
        RunResult c = RunProgram({FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT"}, convert.path());
        ASSERT_EQ(c.status, 0) << c.out;
        image = ReadFileBytes(convert / "BOOT.bin");
        ASSERT_EQ(image.size(), kImage);
        // A flash that is recognisably not the image, so that nothing lost
        // and nothing committed can both be seen.
        before = std::string(kImage, '\x5A');
        WriteFileBytes(dir / "flash.img", before);
    }

    RunResult Run(std::vector<std::string> simArgs, std::vector<std::string> fwopxArgs,
                  const std::string& input = std::string()) {
        std::vector<std::string> argv = {FWSIM_BIN, "--key", kDriveKey, "--flash", "flash.img",
                                         "--trace", "trace.txt"};
        argv.insert(argv.end(), simArgs.begin(), simArgs.end());
        argv.push_back("--");
        argv.push_back("fwopx");
        argv.insert(argv.end(), fwopxArgs.begin(), fwopxArgs.end());
        RunResult r = RunProgram(argv, dir.path(), input);
        if (!anyOneLineErr) {
            EXPECT_EQ(r.err, expectedErr);
        } else if (r.status != 0) {
            // one line of advice after a failure, nothing after a success
            EXPECT_TRUE(!r.err.empty() && r.err.find('\n') == r.err.size() - 1) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        trace = ParseTrace(ReadFileBytes(dir / "trace.txt"));
        flash = ReadFileBytes(dir / "flash.img");
        return r;
    }

    RunResult RunSamples(std::vector<std::string> simArgs, std::vector<std::string> options = {}) {
        options.insert(options.end(), {"FW.MOT", "BOOT.MOT", "HEADER.TXT"});
        return Run(simArgs, options);
    }

    TempDir dir;
    std::string expectedErr;  // what the next run prints on standard error
    bool anyOneLineErr = false;  // instead: one line after a failure, none after a success
    // banner and the three sum lines: what every update run prints first
    const std::string preamble = std::string(kBannerText) + kSampleSums;
    std::string image, before, flash;
    std::vector<TracedPacket> trace;
};

// What a run prints up to a complete read-back, up to a Verify that
// succeeds, and to the end of an update that succeeds.
const std::string kReadBack =
    "ProgramChangeCommand success\n"
    "WriteMicrocodeCommand #s success\n"
    "ReadMicrocodeCommand #s success\n";
const std::string kVerified = kReadBack + "Verify success\n";
const std::string kDone = kVerified + "SynchronizeMicrocodeCommand #s success\n";
// Through --device, fwsim's pass-through: the drive's identity first, and
// the drive as it answers after the commit last.
const std::string kIdentified =
    "Inquiry success\ndevice type: 05\nvendor:      OPXMEDIA\nproduct:     DVD-ROM OPX4DISC\n"
    "revision:    1.00\n";
const std::string kNow = "now: OPXMEDIA DVD-ROM OPX4DISC 1.10 (before: 1.00)\n";

// What the run advises on standard error after each kind of failure.
const std::string kStoppedBeforeCommit =
    "the run was stopped before the commit: the drive still runs its old firmware and may be in "
    "download mode; power-cycle it, then run again\n";
const std::string kNotCommitted = "nothing was committed; power-cycle the drive and run again\n";
const std::string kWriteStopped =
    "the drive stopped answering during the write; it still runs its old firmware, in download "
    "mode: power-cycle it, keep other programs off the drive, then run again\n";
const std::string kChunkRefused =
    "the drive refused a chunk of the firmware; it still runs its old firmware, in download mode: "
    "power-cycle it, check the files and the header file with fwopx --check, then run again";

TEST_F(UpdateRun, NormalUpdateWritesReadsVerifiesAndCommitsFromOffset1000) {
    RunResult r = RunSamples({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Timed(r.out, preamble + kDone), preamble + kDone);

    ASSERT_EQ(WithOpcode(trace, 0xFB).size(), 1u);
    std::vector<TracedPacket> writes = WithOpcode(trace, 0xEA), reads = WithOpcode(trace, 0xE8);
    ASSERT_EQ(writes.size(), 128u);
    ASSERT_EQ(reads.size(), 128u);
    for (size_t i = 0; i < 128; ++i) {
        uint32_t address = 0x1000 + static_cast<uint32_t>(i) * 0x400;
        for (const TracedPacket* p : {&writes[i], &reads[i]}) {
            EXPECT_EQ(Address(*p), address);
            EXPECT_EQ(p->bytes[7], 0x04);
            EXPECT_EQ(p->bytes[8], 0x30);
            EXPECT_EQ(p->moved, 0x430u);
            EXPECT_EQ(p->bytes[1], 0);
            EXPECT_EQ(p->bytes[11], 0);
        }
        EXPECT_EQ(writes[i].dir, "out");
        EXPECT_EQ(reads[i].dir, "in");
        // header bytes 32-39: 00, the address, 00 00, the chunk length 0400
        char header[24];
        std::snprintf(header, sizeof header, "00%06X00000400", address);
        EXPECT_EQ(writes[i].hdr.substr(64, 16), header);
    }
    // The sample header file's four lines stand in bytes 0 to 31.
    EXPECT_EQ(writes[0].hdr.substr(0, 64),
              "4F50584D45444941"                  // OPXMEDIA
              "4456442D524F4D204F5058344449534"   // DVD-ROM OPX4DIS
              "3"                                  // C
              "312E3130"                           // 1.10
              "4130311A");                         // A01, Ctrl-Z
    std::vector<TracedPacket> syncs = WithOpcode(trace, 0xF5);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(trace.back().bytes[0], 0xF5);

    EXPECT_EQ(Difference(flash.substr(0x1000), image.substr(0x1000)), "");
    EXPECT_EQ(Difference(flash.substr(0, 0x1000), before.substr(0, 0x1000)), "");
    // The drive now reports the header file's revision.
    EXPECT_EQ(ReadFileBytes(dir / "flash.img.id"), "OPXMEDIA,DVD-ROM OPX4DISC,1.10\n");
}

// Options that change the packets, and drives that take their time: which
// bytes the packets carry, what the run prints, what reaches flash.
struct PacketOptionCase {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> options;
    size_t chunks;
    uint8_t byte1, byte11;
    std::string sync;  // the Synchronize packet, hex
    std::string out;   // after the banner and sums
};

void PrintTo(const PacketOptionCase& c, std::ostream* os) { *os << c.name; }

class PacketOptions : public UpdateRun, public testing::WithParamInterface<PacketOptionCase> {};

TEST_P(PacketOptions, ReachThePackets) {
    const PacketOptionCase& c = GetParam();
    expectedErr = SimulatedMark(c.options);
    RunResult r = RunSamples(c.sim, c.options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Timed(r.out, preamble + c.out), preamble + c.out);
    std::vector<TracedPacket> writes = WithOpcode(trace, 0xEA), reads = WithOpcode(trace, 0xE8);
    ASSERT_EQ(writes.size(), c.chunks);
    ASSERT_EQ(reads.size(), c.chunks);
    uint32_t start = kImage - static_cast<uint32_t>(c.chunks) * 0x400;
    EXPECT_EQ(Address(writes[0]), start);
    for (const std::vector<TracedPacket>* list : {&writes, &reads}) {
        for (const TracedPacket& p : *list) {
            EXPECT_EQ(p.bytes[1], c.byte1);
            EXPECT_EQ(p.bytes[11], c.byte11);
        }
    }
    auto hex = [](const TracedPacket& p) {
        char text[40] = {};
        for (int i = 0; i < 12; ++i) std::snprintf(text + 3 * i, 4, i < 11 ? "%02X " : "%02X", p.bytes[i]);
        return std::string(text);
    };
    // Program Change carries neither the logical unit nor the control byte.
    std::vector<TracedPacket> changes = WithOpcode(trace, 0xFB);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(hex(changes[0]), "FB 00 00 00 00 00 00 00 08 00 00 00");
    std::vector<TracedPacket> syncs = WithOpcode(trace, 0xF5);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(hex(syncs[0]), c.sync);
    EXPECT_EQ(Difference(flash.substr(start), image.substr(start)), "");
    EXPECT_EQ(Difference(flash.substr(0, start), before.substr(0, start)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Update, PacketOptions,
    testing::Values(
        PacketOptionCase{"A", {}, {"-A"}, 132, 0x00, 0x41, "F5 00 00 00 10 00 00 02 00 00 00 41", kDone},
        PacketOptionCase{"U3", {}, {"-U3"}, 128, 0x60, 0x00, "F5 60 00 00 10 00 00 02 00 00 00 00", kDone},
        PacketOptionCase{"U9", {}, {"-U9"}, 128, 0x20, 0x00, "F5 20 00 00 10 00 00 02 00 00 00 00", kDone},
        PacketOptionCase{"E0", {}, {"-E0"}, 128, 0x00, 0x00, "F5 00 00 00 10 00 00 02 00 00 00 00", kDone},
        PacketOptionCase{"E1A", {}, {"-E1", "-A"}, 132, 0x00, 0x41,
                         "F5 00 00 00 10 00 00 01 80 00 00 41", kDone},
        // Every wait runs across midnight, and Synchronize, which ends past
        // it, still shows its true 20 seconds.
        PacketOptionCase{"AcrossMidnight", {"--clock", "23:59:50.00"}, {}, 128, 0x00, 0x00,
                         "F5 00 00 00 10 00 00 02 00 00 00 00",
                         kVerified + "SynchronizeMicrocodeCommand 20.00s success\n"},
        // A commit of 179 s is within the three minutes the host gives it.
        PacketOptionCase{"SynchronizeOf179s", {"--sync-time", "179"}, {}, 128, 0x00, 0x00,
                         "F5 00 00 00 10 00 00 02 00 00 00 00",
                         kVerified + "SynchronizeMicrocodeCommand 179.00s success\n"},
        // The same update through fwsim's pass-through: by either name of
        // its drive, a reset pending or not (TEST UNIT READY takes it).
        PacketOptionCase{"Device", {}, {"--device", "/dev/sg0"}, 128, 0x00, 0x00,
                         "F5 00 00 00 10 00 00 02 00 00 00 00", kIdentified + kDone + kNow},
        PacketOptionCase{"DeviceE1AUnitAttention", {"--unit-attention"}, {"--device=/dev/sr0", "-E1", "-A"},
                         132, 0x00, 0x41, "F5 00 00 00 10 00 00 01 80 00 00 41",
                         kIdentified + kDone + kNow}),
    [](const testing::TestParamInfo<PacketOptionCase>& p) { return std::string(p.param.name); });

std::string Dump(const std::string& packetHex) {
    std::string out = "\n";
    for (int i = 0; i < 12; ++i) {
        char index[8];
        std::snprintf(index, sizeof index, "%2d,", i);
        out += index;
    }
    out += "\n";
    std::istringstream words(packetHex);
    std::string w;
    while (words >> w) out += w + ",";
    return out + "\n";
}

std::string ChunkPacket(const char* op, uint32_t address) {
    char hex[40];
    std::snprintf(hex, sizeof hex, "%s 00 00 %02X %02X %02X 00 04 30 00 00 00", op,
                  address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
    return hex;
}

TEST_F(UpdateRun, DebugModeDumpsEveryPacketAndPhaseAndWritesBothDumps) {
    RunResult r = RunSamples({}, {"-."});
    EXPECT_EQ(r.status, 0);
    std::string expected = preamble + "ProgramChangeCommand " +
                           Dump("FB 00 00 00 00 00 00 00 08 00 00 00") +
                           " T[E:8,L:8,A:8]ER:00 success\nWriteMicrocodeCommand ";
    for (uint32_t a = 0x1000; a < kImage; a += 0x400)
        expected += Dump(ChunkPacket("EA", a)) + " T[E:430,L:430,A:430]ER:00 ";
    expected += "0.00s success\nReadMicrocodeCommand ";
    for (uint32_t a = 0x1000; a < kImage; a += 0x400)
        expected += Dump(ChunkPacket("E8", a)) + " R[E:430,L:430,A:430] ";
    expected += "0.00s success\nVerify success\nSynchronizeMicrocodeCommand " +
                Dump("F5 00 00 00 10 00 00 02 00 00 00 00") + "0.00s success\n";
    EXPECT_EQ(r.out, expected);

    EXPECT_EQ(Difference(ReadFileBytes(dir / "sum.bbb"), image), "");
    // read.bbb: the read-back buffer's first 0x20000 bytes from offset 0;
    // the read-back filled it from 0x1000 on.
    std::string readBack = ReadFileBytes(dir / "read.bbb");
    ASSERT_EQ(readBack.size(), 0x20000u);
    EXPECT_EQ(Difference(readBack.substr(0x1000), image.substr(0x1000, 0x1F000)), "");
    EXPECT_EQ(Difference(flash.substr(0x1000), image.substr(0x1000)), "");
}

// Debug mode writes "sum.bbb" before the first Write packet and "read.bbb"
// only after a complete read-back; a failed Program Change writes neither,
// and a failed step, Verify included, ends the run before any commit.
TEST_F(UpdateRun, DebugModeDumpsOnlyWhatTheSequenceReached) {
    struct {
        const char* name;
        std::vector<std::string> sim;
        size_t writes;  // Write packets the drive saw
        bool sum, read;
        std::string err;  // the advice on standard error
    } cases[] = {
        {"ProgramChangeFails", {"--key", "NOTMYKEY"}, 0, false, false,
         "the drive refused download mode and still runs its old firmware: check with fwid that "
         "it is the drive these files are for, then run again; the drive said (05,26,00) Illegal "
         "Request: Invalid field in parameter list\n"},
        {"FirstWriteFails", {"--fault", "write:1:check=03/0C/00"}, 1, true, false,
         kChunkRefused + "; the drive said (03,0C,00) Medium Error: Write error\n"},
        {"ReadFails", {"--fault", "read:3:check=03/11/00"}, 128, true, false,
         "the read-back failed; nothing was committed and the drive still runs its old firmware: "
         "power-cycle the drive and run again; the drive said (03,11,00) Medium Error: "
         "Unrecovered read error\n"},
        {"VerifyFails", {"--corrupt", "1234"}, 128, true, true, kNotCommitted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectedErr = c.err;
        std::remove((dir / "sum.bbb").c_str());
        std::remove((dir / "read.bbb").c_str());
        RunResult r = RunSamples(c.sim, {"-."});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(WithOpcode(trace, 0xEA).size(), c.writes);
        EXPECT_EQ(WithOpcode(trace, 0xF5).size(), 0u);
        EXPECT_EQ(FileExists(dir / "sum.bbb"), c.sum);
        if (c.sum) {
            EXPECT_EQ(Difference(ReadFileBytes(dir / "sum.bbb"), image), "");
        }
        EXPECT_EQ(FileExists(dir / "read.bbb"), c.read);
        if (c.read) {
            // what the drive returned, the inverted byte included
            std::string readBack = ReadFileBytes(dir / "read.bbb");
            ASSERT_EQ(readBack.size(), 0x20000u);
            std::string want = image.substr(0x1000, 0x1F000);
            want[0x234] = static_cast<char>(~want[0x234]);
            EXPECT_EQ(Difference(readBack.substr(0x1000), want), "");
        }
        EXPECT_EQ(Difference(flash, before), "");
    }
}

// Links and FIFOs planted under the names of every output of a debug run
// (the dumps, the drive's trace, flash file and FILE.id): each is replaced
// by its new file, nothing is written through a link, nothing waits on a
// FIFO.  The flash file and FILE.id are also read at the start, where a
// FIFO is no input and stops fwsim with its message.
TEST_F(UpdateRun, PlantedOutputsAreReplacedNotWrittenThrough) {
    const std::vector<std::string> outputs = {"sum.bbb", "read.bbb", "trace.txt", "flash.img.id"};
    for (const char* kind : {"link", "fifo"}) {
        SCOPED_TRACE(kind);
        for (const std::string& name : outputs) std::remove((dir / name).c_str());
        WriteFileBytes(dir / "victim", "not yours");
        for (const std::string& name : outputs) {
            if (std::string(kind) == "link" || name != "flash.img.id") Plant(kind, dir / name, "victim");
        }
        if (std::string(kind) == "link") {
            // the drive's flash itself kept elsewhere, behind a link
            WriteFileBytes(dir / "flash.real", before);
            std::remove((dir / "flash.img").c_str());
            Plant("link", dir / "flash.img", "flash.real");
            WriteFileBytes(dir / "victim", "OPXMEDIA,DVD-ROM OPX4DISC,1.00\n");
        }
        std::string victim = ReadFileBytes(dir / "victim");
        ::alarm(60);
        RunResult r = RunSamples({}, {"-."});
        ::alarm(0);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Verify success\nSynchronizeMicrocodeCommand"), std::string::npos);
        for (const std::string& name : outputs) EXPECT_TRUE(IsRegularFile(dir / name)) << name;
        EXPECT_EQ(Difference(ReadFileBytes(dir / "sum.bbb"), image), "");
        EXPECT_EQ(WithOpcode(trace, 0xF5).size(), 1u);
        EXPECT_TRUE(IsRegularFile(dir / "flash.img"));
        EXPECT_EQ(Difference(flash.substr(0x1000), image.substr(0x1000)), "");
        EXPECT_EQ(ReadFileBytes(dir / "flash.img.id"), "OPXMEDIA,DVD-ROM OPX4DISC,1.10\n");
        EXPECT_EQ(ReadFileBytes(dir / "victim"), victim);
        if (std::string(kind) == "link") {
            EXPECT_EQ(Difference(ReadFileBytes(dir / "flash.real"), before), "");
            WriteFileBytes(dir / "flash.img", before);
        }
    }
    struct {
        const char* name;
        std::string out;
    } refused[] = {
        {"flash.img", "fwsim: can't open flash file flash.img\n"},
        {"flash.img.id", "fwsim: can't open flash.img.id\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::remove((dir / "flash.img.id").c_str());
        std::remove((dir / c.name).c_str());
        Plant("fifo", dir / c.name);
        ::alarm(60);
        RunResult r = RunProgram({FWSIM_BIN, "--flash", "flash.img", "--trace", "t2.txt", "--",
                                  "fwopx", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
                                 dir.path());
        ::alarm(0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(FileExists(dir / "t2.txt"));
        std::remove((dir / c.name).c_str());
        WriteFileBytes(dir / "flash.img", before);
    }
}

TEST_F(UpdateRun, DryRunSendsNothingAndSucceeds) {
    // Through --device one more line, on standard error, says how to check the drive.
    expectedErr = "dry run: /dev/sr9 was not opened; fwopx --check --device /dev/sr9 -E0 "
                  "FW.MOT BOOT.MOT HEADER.TXT checks the drive\n";
    RunResult device = RunSamples({}, {"--device", "/dev/sr9", "-,", "-e0"});
    expectedErr = "";
    RunResult r = RunSamples({}, {"-,"});
    EXPECT_EQ(device.out, r.out);
    EXPECT_EQ(device.status, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, preamble + "ProgramChangeCommand " +
                         Dump("FB 00 00 00 00 00 00 00 08 00 00 00") + "success\n" +
                         "WriteMicrocodeCommand " + Dump(ChunkPacket("EA", 0x1000)) +
                         "0.00s success\n" + "ReadMicrocodeCommand " +
                         Dump(ChunkPacket("E8", 0x1000)) + "0.00s success\n" +
                         "SynchronizeMicrocodeCommand " +
                         Dump("F5 00 00 00 10 00 00 02 00 00 00 00") + "0.00s success\n");
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(Difference(flash, before), "");
    EXPECT_FALSE(FileExists(dir / "sum.bbb"));
    EXPECT_FALSE(FileExists(dir / "read.bbb"));
}

// What --check reports as a problem of the files is never sent, whichever
// way the drive is reached: the run stops after the sums with one line on
// standard error naming the first problem, before any port or device.  A
// dry run and a conversion go on as ever.
TEST_F(UpdateRun, WhatCheckCallsAProblemIsNeverSent) {
    auto Lines = [&](const char* name) {
        std::vector<std::string> lines;
        std::istringstream text(ReadFileBytes(dir / name));
        for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
        return lines;
    };
    const std::vector<std::string> fw = Lines("FW.MOT"), boot = Lines("BOOT.MOT");
    auto Join = [](const std::vector<std::string>& lines, size_t from, size_t to) {
        std::string text;
        for (size_t i = from; i < to && i < lines.size(); ++i) text += lines[i];
        return text;
    };
    // fw with line n (from 1) replaced
    auto FwWith = [&](size_t n, const std::string& line) {
        return Join(fw, 0, n - 1) + line + Join(fw, n, fw.size());
    };
    auto BadSum = [&](size_t n) {
        std::string line = fw[n - 1];
        line[10] = line[10] == 'A' ? 'B' : 'A';  // a data digit: the checksum no longer fits
        return line;
    };
    const std::string half = fw[99].substr(0, 30) + "\n";
    const std::string kGapAdvice =
        " (those bytes stay 0xFF; firmware that leaves them erased on purpose is flashed with "
        "--allow-gaps)";
    const struct {
        const char* name;           // the file that differs from the samples
        std::string text;
        int role;                   // 0 the F/W file, 1 the boot file, 2 the header file
        std::string why;            // the first problem, as the refusal names it
    } files[] = {
        {"BAD.MOT", FwWith(100, BadSum(100)), 0, "BAD.MOT: wrong checksum in 1 line: 100"},
        {"CUT.MOT", Join(fw, 0, 2000), 0,
         "CUT.MOT: no termination record (S7, S8 or S9): the file may be cut off"},
        {"HALF.MOT", FwWith(100, half), 0,
         "HALF.MOT: cut short (fewer digits than the byte count says) in 1 line: 100"},
        // a cut line at 100 and a wrong checksum at 200: the earliest line
        {"TWO.MOT", Join(fw, 0, 99) + half + Join(fw, 100, 199) + BadSum(200) + Join(fw, 200, fw.size()),
         0, "TWO.MOT: cut short (fewer digits than the byte count says) in 1 line: 100"},
        // a line feed lost: two records on one line, the second one dropped
        {"JOINED.MOT", Join(fw, 0, 99) + fw[99].substr(0, fw[99].size() - 1) + Join(fw, 100, fw.size()),
         0, "JOINED.MOT: characters after the checksum (two records on one line?) in 1 line: 100"},
        // a byte count below the address and checksum, data behind it
        {"SMALL.MOT", FwWith(100, "S102FD00" + fw[99].substr(8)), 0,
         "SMALL.MOT: a byte count smaller than its address and checksum in 1 line: 100"},
        {"AFTER.MOT", Join(fw, 0, fw.size()) + fw[1], 0,
         "AFTER.MOT: data records after the termination record in 1 line: 3971"},
        // a download cut short, as a binary: the stamped sum would cover it
        {"FWCUT.BIN", image.substr(0, 0x10000), 0, "image: no file wrote 0x10000-0x1F7FF" + kGapAdvice},
        {"BOOTCUT.MOT", Join(boot, 0, 49) + boot[49].substr(0, 20) + "\n" + Join(boot, 50, boot.size()),
         1, "BOOTCUT.MOT: cut short (fewer digits than the byte count says) in 1 line: 50"},
        {"BOM.TXT", "\xEF\xBB\xBFOPXMEDIA\r\nDVD-ROM OPX4DISC\r\n1.10\r\nA01\r\n", 2,
         "BOM.TXT: saved as UTF-8 with a byte order mark, as Notepad does: save it as plain text "
         "(ANSI)"},
        {"CTRL.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.1\x1B\nA01\n", 2,
         "CTRL.TXT: line 3 holds 1 byte outside printable ASCII, the first 0x1B at character 4"},
        {"LONG.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC DRIVE\n1.10\nA01\n", 2,
         "LONG.TXT: line 2 is longer than 16 characters: it runs into the revision"},
    };
    for (const auto& f : files) {
        WriteFileBytes(dir / f.name, f.text);
        std::vector<std::string> names = {"FW.MOT", "BOOT.MOT", "HEADER.TXT"};
        names[static_cast<size_t>(f.role)] = f.name;
        const std::string shown = " " + names[0] + " " + names[1] + " " + names[2];
        // the options, and how the --check command line shows them
        for (auto run : std::vector<std::pair<std::vector<std::string>, std::string>>{
                 {{}, ""},
                 {{"-.", "-$170"}, " -. '-$170'"},
                 {{"--device", "/dev/no-such-drive"}, " --device /dev/no-such-drive"}}) {
            std::vector<std::string>& options = run.first;
            SCOPED_TRACE(std::string(f.name) + run.second);
            expectedErr = "not flashed: " + f.why + "; fwopx --check" + run.second + shown +
                          " lists every problem\n";
            options.insert(options.end(), names.begin(), names.end());
            // the samples' drive, whatever the header file names
            RunResult r = Run({"--id", "OPXMEDIA,DVD-ROM OPX4DISC,1.00"}, options);
            EXPECT_EQ(r.status, 1);
            // the banner and the three sums of this image, nothing after them
            std::istringstream out(r.out);
            std::vector<std::string> printed;
            for (std::string line; std::getline(out, line);) printed.push_back(line + "\n");
            ASSERT_EQ(printed.size(), 4u) << r.out;
            EXPECT_EQ(printed[0], kBannerText);
            EXPECT_EQ(printed[3].substr(0, 4) + printed[3].substr(8), "sum:(1010-1FFFF)\n");
            EXPECT_TRUE(trace.empty());
            EXPECT_EQ(Difference(flash, before), "");
            EXPECT_FALSE(FileExists(dir / "sum.bbb"));
        }
        expectedErr = "";
        for (std::vector<std::string> options : std::vector<std::vector<std::string>>{
                 {"-,"}, {"-C"}}) {
            if (options[0] == "-C" && f.role == 0 && f.text.compare(0, 2, "S0") != 0) continue;
            SCOPED_TRACE(std::string(f.name) + " " + options[0]);
            options.insert(options.end(), names.begin(), names.end());
            RunResult r = Run({"--id", "OPXMEDIA,DVD-ROM OPX4DISC,1.00"}, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(trace.empty());
        }
    }
    // Erased bytes meant so are flashed with --allow-gaps.
    expectedErr = "";
    RunResult r = Run({}, {"--allow-gaps", "FWCUT.BIN", "BOOT.MOT", "HEADER.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Difference(flash.substr(0x10000, 0xF800), std::string(0xF800, '\xFF')), "");
}

// Files damaged at random, the way files are damaged (a digit changed, a
// line feed lost, a line cut, the file cut, a byte put in, a line lost or
// doubled): the update commits exactly when --check says ok, and then the
// drive holds what a reading of the records by their format gives.
TEST_F(UpdateRun, RandomlyDamagedFilesAreFlashedExactlyWhenTheCheckSaysOk) {
    const std::string fw = ReadFileBytes(dir / "FW.MOT");
    std::mt19937 random(29);
    auto Pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // the start of a random line (from the second on), and that line's end
    auto Line = [&](const std::string& text, size_t* end) {
        size_t at = text.find('\n', Pick(text.size() - 1)) + 1;
        if (at == 0 || at >= text.size()) at = text.find('\n') + 1;
        *end = text.find('\n', at);
        if (*end == std::string::npos) *end = text.size();
        return at;
    };
    anyOneLineErr = true;
    int committed = 0;
    for (int trial = 0; trial < 48; ++trial) {
        std::string text = fw;
        size_t end, at = Line(text, &end);
        const int kind = trial % 8;
        switch (kind) {
        case 0: text[at + 8 + Pick(end - at - 8)] ^= 0x01; break;  // a digit changed
        case 1: text.erase(end, 1); break;                             // a line feed lost
        case 2: text.erase(at + Pick(end - at), end - at - Pick(end - at)); break;  // a line cut
        case 3: text.resize(Pick(text.size())); break;                // the file cut
        case 4: text.insert(at + Pick(end - at), 1, "S0 \x01\x1A"[Pick(5)]); break;
        case 5: text.erase(at, end + 1 - at); break;                  // a line lost
        case 6: text.insert(at, text.substr(at, end + 1 - at)); break;  // a line doubled
        case 7: text[at + 8 + Pick(end - at - 10)] |= 0x20; break;    // a letter in lower case
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", damage " << kind);
        WriteFileBytes(dir / "DAMAGED.MOT", text);
        WriteFileBytes(dir / "flash.img", before);
        RunResult check =
            RunProgram({FWOPX_BIN, "--check", "DAMAGED.MOT", "BOOT.MOT", "HEADER.TXT"}, dir.path());
        RunResult r = Run({}, {"DAMAGED.MOT", "BOOT.MOT", "HEADER.TXT"});
        const bool ok = check.status == 0;
        EXPECT_EQ(r.status == 0, ok) << check.out;
        EXPECT_EQ(flash != before, ok);
        ReferenceReading reference = ReadRecordsByTheFormat(text, kImage);
        EXPECT_TRUE(reference.sound || !ok);
        if (!ok || flash == before) continue;
        ++committed;
        // F/W bytes only: after the image sum, before the mirror block
        EXPECT_EQ(Difference(flash.substr(0x1002, 0x1F800 - 0x1002),
                             std::string(reference.image.begin() + 0x1002,
                                         reference.image.begin() + 0x1F800)),
                  "");
    }
    EXPECT_GT(committed, 0);  // some damage leaves a sound file (lower-case digits, a line doubled)
}

// A name in a line on standard error is shown as it is on standard output:
// its control bytes as \xHH, so that it cannot move the cursor or split the line.
TEST_F(UpdateRun, NamesOnStandardErrorShowControlBytes) {
    std::string text = ReadFileBytes(dir / "FW.MOT");
    size_t end = 0;
    for (int line = 0; line < 2000; ++line) end = text.find('\n', end) + 1;
    text.resize(end);  // cut after line 2000
    WriteFileBytes(dir / "C\x1b[2J\n.MOT", text);
    WriteFileBytes(dir / "problem: CUT.MOT", text);
    const struct {
        std::vector<std::string> options;
        std::string err;
        int status;
    } cases[] = {
        {{"C\x1b[2J\n.MOT", "BOOT.MOT", "HEADER.TXT"},
         "not flashed: C\\x1B[2J\\x0A.MOT: no termination record (S7, S8 or S9): the file may be "
         "cut off; "
         "fwopx --check 'C\\x1B[2J\\x0A.MOT' BOOT.MOT HEADER.TXT lists every problem\n",
         1},
        // a name that holds what a problem line holds is still one name
        {{"problem: CUT.MOT", "BOOT.MOT", "HEADER.TXT"},
         "not flashed: problem: CUT.MOT: no termination record (S7, S8 or S9): the file may be "
         "cut off; fwopx --check 'problem: CUT.MOT' BOOT.MOT HEADER.TXT lists every problem\n",
         1},
        {{"--device", "/dev/sr\x1b[2J", "-,", "FW.MOT", "BOOT.MOT", "HEADER.TXT"},
         "dry run: /dev/sr\\x1B[2J was not opened; fwopx --check --device '/dev/sr\\x1B[2J' "
         "FW.MOT BOOT.MOT HEADER.TXT checks the drive\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0]);
        expectedErr = c.err;
        RunResult r = Run({}, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(trace.empty());
        EXPECT_EQ(Difference(flash, before), "");
    }
    expectedErr = "";
}

const size_t kSome = ~size_t{0};

// Runs that must fail: what the user sees after the sums, and that the
// drive's committed firmware is what it was.
struct FailureCase {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> options;  // fwopx's, before the files
    std::string bootFile;  // "" for BOOT.MOT; else a binary boot file of that many bytes
    std::string tail;      // expected output after the banner and sums
    size_t writes;         // Write packets the drive saw (kSome: 1 to 127)
    bool syncSent;
    std::string err = "";  // expected standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public UpdateRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, EndWithTheFailingStepAndLoseNothing) {
    const FailureCase& c = GetParam();
    std::string boot = "BOOT.MOT";
    if (!c.bootFile.empty()) {
        boot = "BOOT.BIN";
        std::string bytes(std::stoul(c.bootFile, nullptr, 16), '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        WriteFileBytes(dir / boot, bytes);
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"FW.MOT", boot, "HEADER.TXT"});
    expectedErr = SimulatedMark(c.options) + c.err;
    RunResult r = Run(c.sim, args);
    EXPECT_EQ(r.status, 1);
    // a long run of progress dots reads "<dots>"
    std::string out;
    for (size_t i = 0; i < r.out.size(); ++i) {
        if (r.out.compare(i, 2, "..") == 0) {
            out += "<dots>";
            while (i + 1 < r.out.size() && r.out[i + 1] == '.') ++i;
        } else {
            out += r.out[i];
        }
    }
    // the sums differ with a binary boot file; the rest is what counts
    size_t sums = 0;
    for (int i = 0; i < 4; ++i) sums = out.find('\n', sums) + 1;
    if (c.bootFile.empty()) {
        EXPECT_EQ(out.substr(0, sums), preamble);
    }
    EXPECT_EQ(Timed(out.substr(sums), c.tail), c.tail);
    size_t writes = WithOpcode(trace, 0xEA).size();
    if (c.writes == kSome) {
        EXPECT_TRUE(writes > 0 && writes < 128) << writes;
    } else {
        EXPECT_EQ(writes, c.writes);
    }
    EXPECT_EQ(WithOpcode(trace, 0xF5).size(), c.syncSent ? 1u : 0u);
    EXPECT_EQ(Difference(flash, before), "");
    EXPECT_FALSE(FileExists(dir / "flash.img.id"));
}

INSTANTIATE_TEST_SUITE_P(
    Update, Failures,
    testing::Values(
        FailureCase{"WrongKey", {"--key", "NOTMYKEY"}, {}, "",
                    "ProgramChangeCommand (SKey,ASC,ASCQ)=(05,26,00) Error\n", 0, false,
                    "the drive refused download mode and still runs its old firmware: check with fwid that it is the drive these files are for, then run again; the drive said (05,26,00) Illegal Request: Invalid field in parameter list\n"},
        FailureCase{"CheckOnFifthWrite", {"--fault", "write:5:check=03/0C/00"}, {}, "",
                    "ProgramChangeCommand success\n"
                    "WriteMicrocodeCommand (SKey,ASC,ASCQ)=(03,0C,00) #s Error\n",
                    5, false,
                    kChunkRefused + "; the drive said (03,0C,00) Medium Error: Write error\n"},
        // Sense key 0 with a code beside it is still the drive's word.
        FailureCase{"CheckWithNoSenseKey", {"--fault", "write:5:check=00/0C/00"}, {}, "",
                    "ProgramChangeCommand success\n"
                    "WriteMicrocodeCommand (SKey,ASC,ASCQ)=(00,0C,00) #s Error\n",
                    5, false,
                    kChunkRefused + "; the drive said (00,0C,00) No Sense: Write error\n"},
        // A drive of another model takes the download key but refuses the
        // firmware's block header (it names another product).
        FailureCase{"HeaderOfAnotherModel", {"--id", "OPXMEDIA,DVD-ROM OTHER,1.00"}, {}, "",
                    "ProgramChangeCommand success\n"
                    "WriteMicrocodeCommand (SKey,ASC,ASCQ)=(05,26,00) #s Error\n",
                    1, false,
                    "the drive refused the firmware's block header: this firmware is not for this "
                    "drive model; it still runs its old firmware, power-cycle it before anything "
                    "else; the drive said (05,26,00) Illegal Request: Invalid field in parameter "
                    "list\n"},
        // The drive completes the first Write Microcode without asking for
        // its data: the chunk was not taken, so the command fails.
        FailureCase{"WriteWithoutData", {"--fault", "write:1:short=0"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s Error\n", 1, false,
                    kWriteStopped},
        // The drive never ends the third chunk: the host gives the
        // command its 10 seconds.
        FailureCase{"HangDuringWrite", {"--fault", "write:3:hang"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand 10.02s Error\n", 3, false,
                    kWriteStopped},
        // The REQUEST SENSE after a refused chunk hangs: it has 10 seconds
        // of its own, and finds nothing.
        FailureCase{"SenseHangs", {"--fault", "write:2:check=03/0C/00", "--fault", "sense:1:hang"},
                    {}, "",
                    "ProgramChangeCommand success\n"
                    "WriteMicrocodeCommand (SKey,ASC,ASCQ)=(00,00,00) 10.01s Error\n",
                    2, false,
                    kChunkRefused + "\n"},
        // A reset the drive has not reported yet: the IDE path sends no TEST
        // UNIT READY, so the download command meets it.
        FailureCase{"UnitAttentionOnTheIdePath", {"--unit-attention"}, {}, "",
                    "ProgramChangeCommand (SKey,ASC,ASCQ)=(06,29,00) Error\n", 0, false,
                    "the drive was just reset or powered on: run again; the drive said "
                    "(06,29,00) Unit Attention: Power on, reset, or bus device reset occurred\n"},
        // A key already waiting would end the first wait on the drive with
        // the drive in download mode: nothing is sent.
        FailureCase{"KeyWaitingBeforeTheUpdate", {"--press", "0"}, {}, "", "", 0, false,
                    "a key was pressed before the update began: nothing was sent\n"},
        FailureCase{"NoDrive", {"--no-drive"}, {}, "",
                    "ProgramChangeCommand WaitSetDrq timeout:FF\nError\n", 0, false,
                    "the drive did not take download mode and still runs its old firmware; nothing was written: check with fwid that it answers there (fwid --scan lists the kernel's drives), then run again\n"},
        // An image shorter than the drive's would be written whole and then
        // fail its verification: it is not sent at all.
        FailureCase{"BinaryBootOf10000", {}, {}, "10000", "", 0, false,
                    "not flashed: image: 0x10000 bytes long, not 0x21000: BOOT.BIN was read as a "
                    "binary file of that size; its read-back would end in \"Verify length not equ "
                    "10000 20000\", so the image is not sent; fwopx --check FW.MOT BOOT.BIN HEADER.TXT "
                    "lists every problem\n"},
        // Read replies short by 16 bytes each would make the read-back length
        // wrap to this image's length minus the start offset (VerifyImage's
        // own test has that case); the image is not sent.
        FailureCase{"WrappedLengthsNeverCompared", {"--fault", "read:*:short=32"}, {}, "800", "", 0,
                    false,
                    "not flashed: image: 0x800 bytes long, not 0x21000: BOOT.BIN was read as a "
                    "binary file of that size; its read-back would end in \"Verify length not equ "
                    "800 20000\", so the image is not sent; fwopx --check FW.MOT BOOT.BIN HEADER.TXT "
                    "lists every problem\n"},
        FailureCase{"ReadBackDiffers", {"--corrupt", "1234"}, {}, "",
                    kReadBack + "Verify data not equ at 1234\n", 128, false,
                    kNotCommitted},
        // The first and the last byte compared, and the last chunk's first,
        // from 0x1000 and with -A from 0.
        FailureCase{"FirstByteDiffers", {"--corrupt", "1000"}, {}, "",
                    kReadBack + "Verify data not equ at 1000\n", 128, false,
                    kNotCommitted},
        FailureCase{"LastByteDiffers", {"--corrupt", "20FFF"}, {}, "",
                    kReadBack + "Verify data not equ at 20fff\n", 128, false,
                    kNotCommitted},
        FailureCase{"LastChunkDiffers", {"--corrupt", "20C00"}, {}, "",
                    kReadBack + "Verify data not equ at 20c00\n", 128, false,
                    kNotCommitted},
        FailureCase{"FirstByteDiffersFromZero", {"--corrupt", "0"}, {"-A"}, "",
                    kReadBack + "Verify data not equ at 0\n", 132, false,
                    kNotCommitted},
        FailureCase{"LastByteDiffersFromZero", {"--corrupt", "20FFF"}, {"-A"}, "",
                    kReadBack + "Verify data not equ at 20fff\n", 132, false,
                    kNotCommitted},
        FailureCase{"ShortReadReply", {"--fault", "read:7:short=1000"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s success\n"
                    "ReadMicrocodeCommand #s success\nVerify length not equ 21000 1ffb8\n",
                    128, false,
                    kNotCommitted},
        // 0.2 s in: the drive has taken some of the 128 chunks, not all
        FailureCase{"UserBreakDuringWrite", {"--press", "20"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", kSome,
                    false,
                    kStoppedBeforeCommit},
        // The four signals a run holds: a user break before the next command.
        FailureCase{"SigtermDuringWrite", {"--signal", "20:TERM"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", kSome,
                    false,
                    kStoppedBeforeCommit},
        FailureCase{"SigintDuringWrite", {"--signal", "20:INT"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", kSome,
                    false,
                    kStoppedBeforeCommit},
        FailureCase{"SighupDuringWrite", {"--signal", "20:HUP"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", kSome,
                    false,
                    kStoppedBeforeCommit},
        FailureCase{"SigquitDuringWrite", {"--signal", "20:QUIT"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", kSome,
                    false,
                    kStoppedBeforeCommit},
        // A command stuck in the drive: the signal ends its wait at once,
        // 3 s in, not after its 10 s time-out.
        FailureCase{"SigtermDuringHungWrite", {"--fault", "write:5:hang", "--signal", "300:TERM"},
                    {}, "", "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n", 5,
                    false, kStoppedBeforeCommit},
        FailureCase{"SigtermDuringRead", {"--signal", "60:TERM"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s success\n"
                    "ReadMicrocodeCommand user break\n", 128, false,
                    kStoppedBeforeCommit},
        // A key still ends the wait for the commit at once, as it always did.
        FailureCase{"UserBreakDuringSynchronize", {"--press", "1000"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s success\n"
                    "ReadMicrocodeCommand #s success\nVerify success\n"
                    "SynchronizeMicrocodeCommand user break\n", 128, true,
                    "the run was stopped during the commit, which the drive goes on with by itself: leave it powered for 10 more minutes, then power-cycle it and run fwid\n"},
        // A drive stuck showing DRQ: the read's data phase times out after
        // 10 s instead of running for ever; the REQUEST SENSE that follows
        // finds the drive still in DRQ and gets nothing.
        FailureCase{"StuckInDrqDuringRead", {"--fault", "read:5:status=58"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s success\n"
                    "ReadMicrocodeCommand <dots>ReciveData timeout\n\n"
                    "(SKey,ASC,ASCQ)=(00,00,00) #s Error\n",
                    128, false,
                    "the read-back failed; nothing was committed and the drive still runs its old firmware: power-cycle the drive and run again\n"},
        // Through fwsim's pass-through: the drive of another vendor is sent
        // nothing but INQUIRY; a refused chunk; a chunk that never ends,
        // given up by the pass-through after its 20 s.
        FailureCase{"DeviceOfAnotherVendor", {"--id", "OTHER,DVD-ROM,1.00"}, {"--device", "/dev/sr0"}, "",
                    "Inquiry success\ndevice type: 05\nvendor:      OTHER   \n"
                    "product:     DVD-ROM         \nrevision:    1.00\n"
                    "/dev/sr0 is \"OTHER\" \"DVD-ROM\", the header file names \"OPXMEDIA\" "
                    "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n",
                    0, false,
                    "nothing but INQUIRY was sent: the files are for another drive model; name the "
                    "drive they are for with --device (fwid --scan lists the drives there are), or "
                    "take this drive's own files\n"},
        FailureCase{"DeviceCheckOnFifthWrite", {"--fault", "write:5:check=03/0C/00"},
                    {"--device", "/dev/sg0"}, "",
                    kIdentified + "ProgramChangeCommand success\n"
                                  "WriteMicrocodeCommand (SKey,ASC,ASCQ)=(03,0C,00) #s Error\n",
                    5, false, kChunkRefused + "; the drive said (03,0C,00) Medium Error: Write error\n"},
        FailureCase{"DeviceHangDuringWrite", {"--fault", "write:3:hang"}, {"--device", "/dev/sg0"}, "",
                    kIdentified + "ProgramChangeCommand success\nWriteMicrocodeCommand fwsim timeout: "
                                  "no end after 20000 ms, the drive gave the command up\n20.00s Error\n",
                    3, false, kWriteStopped},
        // A disc in the drive: nothing but INQUIRY and TEST UNIT READY.
        FailureCase{"DeviceWithADisc", {"--disc"}, {"--device", "/dev/sg0"}, "", kIdentified, 0,
                    false, "a disc is in /dev/sg0: take it out, then run again\n"},
        // A drive that answers the commit GOOD and commits nothing.
        FailureCase{"DeviceCommitNotTaken", {"--fault", "sync:1:status=50"}, {"--device", "/dev/sg0"},
                    "", kIdentified + kDone + "now: OPXMEDIA DVD-ROM OPX4DISC 1.00 (before: 1.00)\n",
                    128, true,
                    "the drive still reports revision 1.00 after the commit (the files carry 1.10): "
                    "power-cycle it, then run fwid\n"},
        FailureCase{"SynchronizeRefused", {"--fault", "sync:1:check=04/44/00"}, {}, "",
                    "ProgramChangeCommand success\nWriteMicrocodeCommand #s success\n"
                    "ReadMicrocodeCommand #s success\nVerify success\n"
                    "SynchronizeMicrocodeCommand (SKey,ASC,ASCQ)=(04,44,00) #s Error\n",
                    128, true,
                    "the drive reported a failure of the commit and may hold its old firmware, the new one or a part of it: do not cut the power; run fwid: the new revision means the commit went through, the old one means run the same update again; the drive said (04,44,00) Hardware Error: Internal target failure\n"},
        // A commit that takes longer than three minutes is given up.
        FailureCase{"SynchronizeOf181s", {"--sync-time", "181"}, {}, "",
                    kVerified + "SynchronizeMicrocodeCommand 180.01s Error\n", 128, true,
                    "the commit did not end in 3 minutes: leave the drive powered for 10 more minutes, then power-cycle it and run fwid\n"},
        // A signal held during that commit changes nothing of it: the drive
        // may still be committing.
        FailureCase{"SigtermDuringSynchronizeOf181s", {"--sync-time", "181", "--signal", "1000:TERM"},
                    {}, "", kVerified + "SynchronizeMicrocodeCommand 180.01s Error\n", 128, true,
                    "the commit did not end in 3 minutes: leave the drive powered for 10 more minutes, then power-cycle it and run fwid\n"}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Every fault the drive can be told to make, on every kind of command the
// update sends: a run either ends with a committed Synchronize and the new
// firmware in flash, or with status 1 and the flash exactly as it was.
// A held signal ends the wait for the command under way at once, as a key
// does (the drive is left with it, and nothing is committed), but once the
// commit has been sent the run waits for its end.  SIGPIPE is ignored.
TEST_F(UpdateRun, SignalsEndTheWaitButNotTheCommit) {
    struct {
        const char* signal;
        int status;
        std::string tail;
        std::string err = "";  // the advice on standard error
    } cases[] = {
        {"20:TERM", 1, "ProgramChangeCommand success\nWriteMicrocodeCommand user break\n",
         kStoppedBeforeCommit},
        {"1000:TERM", 0, kDone},  // 10 s into the 20 s commit
        {"1000:INT", 0, kDone},
        {"20:PIPE", 0, kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        WriteFileBytes(dir / "flash.img", before);
        std::remove((dir / "flash.img.id").c_str());
        expectedErr = c.err;
        RunResult r = RunSamples({"--signal", c.signal});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Untimed(r.out), preamble + c.tail);
        ASSERT_FALSE(trace.empty());
        // every command before the last ran to its end; after a user break
        // the last one was left to the drive, cut short
        for (size_t i = 0; i + 1 < trace.size(); ++i) EXPECT_EQ(trace[i].status, 0x50);
        EXPECT_EQ(trace.back().status == 0x50, c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(Difference(flash.substr(0x1000), image.substr(0x1000)), "");
        } else {
            EXPECT_EQ(Difference(flash, before), "");
            EXPECT_TRUE(WithOpcode(trace, 0xE8).empty());
        }
    }
}

// Standard output a pipe that nobody reads any more: every write fails, and
// the update still runs to its end.
TEST_F(UpdateRun, ClosedStandardOutputNeverStopsTheRun) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[1]);
        ::signal(SIGPIPE, SIG_DFL);  // as a shell would leave it
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(FWSIM_BIN, FWSIM_BIN, "--flash", "flash.img", "--", "fwopx", "FW.MOT", "BOOT.MOT",
                "HEADER.TXT", static_cast<char*>(nullptr));
        ExecFailed(2, FWSIM_BIN);
    }
    ::close(out[1]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(Difference(ReadFileBytes(dir / "flash.img").substr(0x1000), image.substr(0x1000)), "");
}

TEST_F(UpdateRun, NoFaultEverLosesOrHalfCommitsTheFirmware) {
    const std::vector<std::string> kinds = {
        "check=05/24/00", "hang", "status=40", "status=41", "status=59", "status=FF",
        "short=100", "short=0", "long=2000", "ask=100", "ask=2000"};
    std::vector<std::string> faults;
    for (const char* cmd : {"pc", "write", "read", "sync", "sense", "any"})
        for (const char* n : {"1", "3", "*"})
            for (const std::string& kind : kinds) faults.push_back(std::string(cmd) + ":" + n + ":" + kind);
    for (const char* n : {"1", "2", "200", "*"}) faults.push_back(std::string("any:") + n + ":nodrq");

    int commits = 0;
    anyOneLineErr = true;
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        WriteFileBytes(dir / "flash.img", before);
        std::remove((dir / "flash.img.id").c_str());
        RunResult r = RunSamples({"--fault", fault});
        std::string out = Untimed(r.out);
        const std::string synced = "SynchronizeMicrocodeCommand #s success\n";
        bool endsCommitted = out.size() >= synced.size() &&
                             out.compare(out.size() - synced.size(), synced.size(), synced) == 0;
        if (r.status == 0) {
            ++commits;
            EXPECT_TRUE(endsCommitted) << out;
            // Whole or not at all: a drive that answers Synchronize with
            // success but commits nothing (a short=0 fault there) cannot be
            // told apart by the host, but it must never hold a mix.
            std::string committed = before.substr(0, 0x1000) + image.substr(0x1000);
            EXPECT_TRUE(flash == committed || (fault.rfind("sync:", 0) == 0 && flash == before))
                << Difference(flash, committed);
        } else {
            EXPECT_EQ(r.status, 1) << out << r.err;
            EXPECT_FALSE(endsCommitted) << out;
            EXPECT_EQ(Difference(flash, before), "") << out;
            EXPECT_FALSE(FileExists(dir / "flash.img.id"));
        }
    }
    // Faults on packets the update never sends (a third Program Change, a
    // REQUEST SENSE where nothing failed) leave some runs whole.
    EXPECT_GT(commits, 0);
    EXPECT_LT(commits, static_cast<int>(faults.size()));
}

}  // namespace
