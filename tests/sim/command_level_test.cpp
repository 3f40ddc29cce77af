// SPDX-License-Identifier: MIT
// The drive at its command level (what fwsim --serve hands the kernel's
// commands to): the same answers, flash and trace as through its registers,
// Synchronize's time in the caller's clock, and the faults a command-level
// drive can show.
#include "tests/sim/sim_fixture.h"
#include "tests/support/run.h"

using namespace simhost;

namespace {

const Bytes kKey = {'O', 'P', 'X', 'M', 'E', 'D', 'I', 'A'};
const uint64_t kStart = 5000;  // the caller's clock at the first command

struct Outcome {
    SimCommandState state;
    uint8_t status;  // SCSI status
    Bytes in;
    uint8_t key, asc, ascq;
};

// One command at the command level, run until it is no longer busy.
Outcome Command(SimDrive* d, const Bytes& cdb, const Bytes& out = {}, uint64_t* clock = nullptr) {
    uint64_t now = clock ? *clock : kStart;
    SimCommandStart(d, now, cdb.data(), static_cast<uint32_t>(cdb.size()), out.data(),
                    static_cast<uint32_t>(out.size()));
    Outcome o = {};
    uint64_t wake = 0;
    while ((o.state = SimCommandRun(d, now, &wake)) == kCommandBusy) now = wake;
    if (clock) *clock = now;
    if (o.state != kCommandDone) return o;
    SimReply r;
    SimCommandReply(d, &r);
    o.status = r.scsiStatus;
    if (r.data) o.in.assign(r.data, r.data + r.length);
    o.key = r.sense[2];
    o.asc = r.sense[12];
    o.ascq = r.sense[13];
    return o;
}

// The commands of a whole update, and a few around it.
struct Step {
    Bytes cdb, out;
};
std::vector<Step> UpdateSteps() {
    Bytes chunk = Pattern(0x1000, 1024);
    Bytes read10(12, 0);
    read10[0] = 0x28;
    return {
        {Inquiry(), {}},
        {Bytes(12, 0), {}},  // TEST UNIT READY
        {read10, {}},        // unknown
        {RequestSense(), {}},
        {ProgramChange(), kKey},
        {WriteMicrocode(0x1000, 1024), Block(0x1000, chunk)},
        {ReadMicrocode(0x1000, 1024), {}},
        {Synchronize(), {}},
        {Inquiry(), {}},
    };
}

}  // namespace

using SimCommandLevel = SimTest;

// Through the registers and at the command level the drive answers alike:
// statuses, data, flash and trace line by line.
TEST_F(SimCommandLevel, SameDriveAsThroughItsRegisters) {
    TempDir dir;
    ASSERT_EQ(Start({"--trace", dir / "registers.txt", "--sync-time", "1"}), 0);
    std::vector<Exchange> viaRegisters;
    for (const Step& s : UpdateSteps()) viaRegisters.push_back(Packet(s.cdb, s.out));
    SimDriveClose(&drive_);

    SimOptions o;
    SimDefaultOptions(&o, "OPXMEDIA");
    o.syncSeconds = 1;
    std::string trace = dir / "commands.txt";
    o.tracePath = trace.c_str();
    static SimDrive d;
    static OutputFile traceFile;
    OutputFile* traceOut = nullptr;
    ASSERT_EQ(SimCreateTrace(&o, &traceFile, &traceOut), 0);
    ASSERT_EQ(SimSetUpDrive(&o, &d, traceOut), 0);
    uint64_t clock = kStart;
    std::vector<Step> steps = UpdateSteps();
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(Hex(steps[i].cdb));
        Outcome c = Command(&d, steps[i].cdb, steps[i].out, &clock);
        ASSERT_EQ(c.state, kCommandDone);
        EXPECT_EQ(c.status, viaRegisters[i].status == 0x50 ? kSimScsiGood : kSimScsiCheck);
        EXPECT_EQ(c.in, viaRegisters[i].in);
    }
    EXPECT_EQ(d.flash, drive_.flash);
    EXPECT_EQ(std::string(d.identity.revision, 4), "1.10");
    SimDriveClose(&d);
    EXPECT_EQ(ReadFileBytes(dir / "commands.txt"), ReadFileBytes(dir / "registers.txt"));
    EXPECT_NE(ReadFileBytes(dir / "commands.txt"), "");
}

TEST_F(SimCommandLevel, SynchronizeKeepsTheCommandOpenForItsTime) {
    ASSERT_EQ(Start({"--sync-time", "3"}), 0);
    Command(&drive_, ProgramChange(), kKey);
    Bytes chunk = Pattern(0x2000, 512);
    ASSERT_EQ(Command(&drive_, WriteMicrocode(0x2000, 512), Block(0x2000, chunk)).status, 0);
    Bytes sync = Synchronize();
    SimCommandStart(&drive_, kStart, sync.data(), 12, nullptr, 0);
    uint64_t wake = 0;
    ASSERT_EQ(SimCommandRun(&drive_, kStart, &wake), kCommandBusy);
    EXPECT_EQ(wake, kStart + 3 * kSecond);
    EXPECT_EQ(SimCommandRun(&drive_, wake - 1, &wake), kCommandBusy);
    EXPECT_EQ(drive_.flash[0x2000], 0xFF);  // nothing committed while it works
    EXPECT_EQ(SimCommandRun(&drive_, wake, &wake), kCommandDone);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), drive_.flash.begin() + 0x2000));
}

struct FaultCase {
    const char* fault;
    Bytes (*cdb)();
    SimCommandState state;
    uint8_t status;
    size_t inLength;
    uint8_t key, asc;
};

Bytes InquiryCdb() { return Inquiry(); }
Bytes SyncCdb() { return Synchronize(); }
Bytes ReadCdb() { return ReadMicrocode(0x1000, 1024); }

TEST_F(SimCommandLevel, FaultsTheCommandLevelCanShow) {
    const FaultCase cases[] = {
        {"inquiry:1:check=04/44/00", InquiryCdb, kCommandDone, kSimScsiCheck, 0, 0x04, 0x44},
        {"inquiry:1:status=51", InquiryCdb, kCommandDone, kSimScsiCheck, 0, 0x00, 0x00},
        {"inquiry:1:status=80", InquiryCdb, kCommandDone, kSimScsiBusy, 0, 0, 0},
        {"inquiry:1:status=D0", InquiryCdb, kCommandDone, kSimScsiBusy, 0, 0, 0},
        {"inquiry:1:status=58", InquiryCdb, kCommandDone, kSimScsiGood, 0, 0, 0},
        {"inquiry:1:short=10", InquiryCdb, kCommandDone, kSimScsiGood, 10, 0, 0},
        {"inquiry:1:long=2000", InquiryCdb, kCommandDone, kSimScsiGood, 2000, 0, 0},
        {"read:1:short=32", ReadCdb, kCommandDone, kSimScsiGood, 32, 0, 0},
        {"sync:1:short=5", SyncCdb, kCommandDone, kSimScsiGood, 5, 0, 0},  // zeros where none belong
        {"sync:1:hang", SyncCdb, kCommandHung, 0, 0, 0, 0},
        {"any:1:hang", InquiryCdb, kCommandHung, 0, 0, 0, 0},
    };
    bool started = false;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        if (started) SimTest::TearDown();  // a fresh drive for each fault
        started = true;
        ASSERT_EQ(Start({"--fault", c.fault}), 0);
        Outcome o = Command(&drive_, c.cdb());
        EXPECT_EQ(o.state, c.state);
        if (o.state != kCommandDone) continue;
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.in.size(), c.inLength);
        if (c.status == kSimScsiCheck) {
            EXPECT_EQ(o.key, c.key);
            EXPECT_EQ(o.asc, c.asc);
        }
    }
}

// A hung command that the host gives up leaves its trace line (status 80)
// and a drive that takes the next command; nothing was stored.
TEST_F(SimCommandLevel, AbandonedHangFreesTheDrive) {
    TempDir dir;
    ASSERT_EQ(Start({"--trace", dir / "t", "--fault", "write:1:hang"}), 0);
    Command(&drive_, ProgramChange(), kKey);
    Bytes chunk = Pattern(0x1000, 1024);
    ASSERT_EQ(Command(&drive_, WriteMicrocode(0x1000, 1024), Block(0x1000, chunk)).state,
              kCommandHung);
    SimCommandAbandon(&drive_);
    Outcome next = Command(&drive_, Inquiry());
    EXPECT_EQ(next.state, kCommandDone);
    EXPECT_EQ(next.in.size(), 36u);
    EXPECT_EQ(drive_.staging[0x1000], 0xFF);
    SimDriveClose(&drive_);
    std::string trace = ReadFileBytes(dir / "t");
    EXPECT_NE(trace.find("EA 00 00 00 10 00 00 04 30 00 00 00 out=0 status=80 hdr=\n"),
              std::string::npos)
        << trace;
}

// The host's data as far as they go; a command block cut to the packet.
TEST_F(SimCommandLevel, ShortDataOutAndLongCommandBlocks) {
    ASSERT_EQ(Start(), 0);
    Outcome half = Command(&drive_, ProgramChange(), Bytes(kKey.begin(), kKey.begin() + 4));
    EXPECT_EQ(half.status, kSimScsiCheck);
    EXPECT_EQ(half.asc, 0x26);  // the key did not come whole
    Bytes read16(16, 0);
    read16[0] = 0x88;
    Outcome unknown = Command(&drive_, read16);
    EXPECT_EQ(unknown.status, kSimScsiCheck);
    EXPECT_EQ(unknown.key, 0x05);
    EXPECT_EQ(unknown.asc, 0x20);
    EXPECT_EQ(Command(&drive_, ProgramChange(), kKey).status, kSimScsiGood);
}
