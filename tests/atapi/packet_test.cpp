// SPDX-License-Identifier: MIT
// One packet command: register order, status classification, data
// direction, dry run and debug output, REQUEST SENSE.
#include <gtest/gtest.h>

#include <vector>

#include "atapi/internal.h"
#include "atapi/packet.h"
#include "tests/atapi/transport_fixture.h"

using scripted::Access;
using scripted::Op;

namespace {

// Twelve different bytes, so a swapped or misplaced one shows in the log: the first pair, 28 and
// 01, has to reach the data port as the word 0x0128.
const uint8_t kPacket[12] = {0x28, 0x01, 0x02, 0x03, 0x04, 0x05,
                             0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};

// What the dump of kPacket looks like: a leading newline, the byte positions in decimal, then the
// bytes as two hex digits each. Dry runs and debug runs are both held to it.
const char kDump[] =
    "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n28,01,02,03,04,05,06,07,08,09,0A,0B,\n";
// The same dump for the REQUEST SENSE packet; the FF at position 4 is its allocation length, 255
// bytes.
const char kSenseDump[] =
    "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n03,00,00,00,FF,00,00,00,00,00,00,00,\n";

// The device is free, takes the PACKET command and asks for the packet.
void ScriptPacketAccepted() { scripted::Queue8(kStatus, {0x50, 0x58}); }

// One DRQ block of `bytes` bytes; words are the little-endian pairs of
// `content` (zero beyond it).
void ScriptBlock(uint16_t bytes, const std::vector<uint8_t>& content = {}) {
    // Queued in the order the data phase reads them: Status with DRQ set, the count's high byte,
    // its low byte, then the words.
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kCountHigh, {static_cast<uint8_t>(bytes >> 8)});
    scripted::Queue8(kCountLow, {static_cast<uint8_t>(bytes)});
    // Steps by whole words, so an odd count still queues its last byte: 3 bytes give i = 0 and 2,
    // two words, the second with a zero high byte.
    for (size_t i = 0; i < bytes; i += 2) {
        uint8_t low = i < content.size() ? content[i] : 0;
        uint8_t high = i + 1 < content.size() ? content[i + 1] : 0;
        scripted::Queue16(kData, static_cast<uint16_t>(low | high << 8));
    }
}

// A whole command with a data-in reply, ending with `endStatus`.
void ScriptDataIn(const std::vector<uint8_t>& reply, uint8_t endStatus = 0x50) {
    // The replies go into per-register queues that run on from one call to the next, so a test
    // scripts a command and its REQUEST SENSE by calling this and its neighbours in the order the
    // device would answer.
    ScriptPacketAccepted();
    // This DRQ status answers the poll after the packet is sent. ScriptBlock queues another 0x58
    // for the data phase's own Status read, so two in a row are needed.
    scripted::Queue8(kStatus, {0x58});
    // Bit 1 (IO) set means device to host; with it clear the command would take the reply for a
    // data-out request.
    scripted::Queue8(kReason, {0x02});
    ScriptBlock(static_cast<uint16_t>(reply.size()), reply);
    scripted::Queue8(kStatus, {endStatus});
}

// Fixed-format sense data of `size` bytes with key, ASC and ASCQ.
std::vector<uint8_t> Sense(size_t size, uint8_t keyByte, uint8_t asc, uint8_t ascq) {
    // The filler 0xEE would show up in the sense line if a field were taken from a wrong offset.
    // The size must be at least 14, because byte 13 is written below.
    std::vector<uint8_t> sense(size, 0xEE);
    sense[0] = 0x70;
    sense[2] = keyByte;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Counts REQUEST SENSE as well as the command under test, so one command followed by a single
// sense request gives 2.
size_t PacketCommands() { return scripted::Count(Op::Write8, kCommand, 0xA0); }

// Pins the whole register sequence of a data-in command, reads included: a Status read too many
// would fail it even if the data came out right.
TEST_F(Transport, DataInCommandTouchesTheRegistersInOrder) {
    ScriptDataIn({0x11, 0x22, 0x33, 0x44});
    uint8_t storage[8] = {};
    // A DataBuffer is capacity, length, storage. Capacity 8 against a 4-byte reply shows below
    // that length becomes what was received, not what would fit.
    DataBuffer in = {8, 0, storage};
    ASSERT_EQ(scripted::Execute(1000, kPacket, nullptr, &in), 1);
    std::vector<Access> expected = {{Op::Read8, kStatus, 0x50}};
    for (const Access& a : PacketCommandWrites()) expected.push_back(a);
    expected.push_back({Op::Read8, kStatus, 0x58});
    // The packet leaves as six words, low byte first.
    for (uint16_t w : {0x0128, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A})
        expected.push_back({Op::Write16, kData, w});
    std::vector<Access> phase = {
        {Op::Read8, kStatus, 0x58},   {Op::Read8, kReason, 0x02},  // poll, direction
        {Op::Read8, kStatus, 0x58},   {Op::Read8, kCountHigh, 0},  // block: High first
        {Op::Read8, kCountLow, 4},    {Op::Read16, kData, 0x2211},
        {Op::Read16, kData, 0x4433},  {Op::Read8, kStatus, 0x50},  // end of phase
    };
    expected.insert(expected.end(), phase.begin(), phase.end());
    const std::vector<Access>& log = scripted::Log();
    // The sizes must match before the loop, which indexes expected by positions in the log.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i], expected[i]) << i << ": " << scripted::Describe(log[i]) << " expected "
                                       << scripted::Describe(expected[i]);
    EXPECT_EQ(in.length, 4u);
    EXPECT_EQ(storage[0], 0x11);
    EXPECT_EQ(storage[3], 0x44);
    EXPECT_EQ(Output(), "");
}

struct StatusCase {
    const char* name;
    std::vector<uint8_t> afterPacket;  // Status values once the packet is sent
    // What Execute returns: 0 without a data phase, 1 after data-in, 2 after data-out, -1 on
    // failure.
    int16_t result;
    bool sense;  // a REQUEST SENSE follows
};

class PollStatus : public Transport, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PollStatus, IsClassified) {
    const StatusCase& c = GetParam();
    ScriptPacketAccepted();
    for (uint8_t s : c.afterPacket) scripted::Queue8(kStatus, {s});
    // The sense reply is queued behind the statuses only where CHECK should lead to a request; key
    // 06 with ASC 29 then has to come out in the printed line.
    if (c.sense) ScriptDataIn(Sense(18, 0x06, 0x29, 0x00));
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), c.result);
    EXPECT_EQ(PacketCommands(), c.sense ? 2u : 1u);
    EXPECT_EQ(Output(), c.sense ? "(SKey,ASC,ASCQ)=(06,29,00) " : "");
    // Interrupt Reason is read when a data phase starts. The command itself has none here, so the
    // single read belongs to the sense command's data-in.
    EXPECT_EQ(scripted::Count(Op::Read8, kReason), c.sense ? 1u : 0u);
}

// The bits that decide are BSY 0x80, DSC 0x10, DRQ 0x08 and CHECK 0x01. While BSY is set the rest
// is ignored, so 0xD0 is polled past although DSC is on. CHECK leads to a sense request only with
// DSC set and DRQ clear (0x51); 0x41 and 0x59 fail without one. 0xFF also fails without one.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PollStatus,
    ::testing::Values(StatusCase{"Done", {0x50}, 0, false},
                      StatusCase{"BusyThenDone", {0x80, 0xD0, 0x80, 0x50}, 0, false},
                      StatusCase{"NoDsc", {0x40}, -1, false},
                      StatusCase{"NoDscCheck", {0x41}, -1, false},
                      StatusCase{"DrqAndCheck", {0x59}, -1, false},
                      StatusCase{"DrqWithoutDsc", {0x48}, -1, false},
                      StatusCase{"NoDevice", {0x80, 0xFF}, -1, false},
                      StatusCase{"Check", {0x51}, -1, true},
                      StatusCase{"BusyThenCheck", {0x80, 0x51}, -1, true}),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return param.param.name; });

// reason is the Interrupt Reason value: bit 1 (IO) gives the direction and bit 0 (CoD) must make
// no difference. The two flags say which buffers the caller passes.
struct DirectionCase {
    const char* name;
    uint8_t reason;
    bool outGiven, inGiven;
    int16_t result;
};

class Direction : public Transport, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Direction, FollowsTheIoBit) {
    const DirectionCase& c = GetParam();
    ScriptPacketAccepted();
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kReason, {c.reason});
    // Queued for both directions; data-out uses the status and the count and leaves the words
    // unread.
    ScriptBlock(4, {0xAA, 0xBB, 0xCC, 0xDD});
    scripted::Queue8(kStatus, {0x50});
    uint8_t outStorage[4] = {1, 2, 3, 4};
    uint8_t inStorage[4] = {};
    DataBuffer out = {4, 4, outStorage};
    DataBuffer in = {4, 0, inStorage};
    EXPECT_EQ(scripted::Execute(1000, kPacket, c.outGiven ? &out : nullptr, c.inGiven ? &in : nullptr),
              c.result);
    bool deviceToHost = (c.reason & 0x02) != 0;
    // The 4-byte block is two words when it moves at all. The packet adds six writes to the same
    // data port, hence the 6 in the write count below: 8 for a data-out that succeeds.
    size_t moved = c.result > 0 ? 2 : 0;
    EXPECT_EQ(scripted::Count(Op::Read16, kData), deviceToHost ? moved : 0);
    EXPECT_EQ(scripted::Count(Op::Write16, kData), 6 + (deviceToHost ? 0 : moved));
    if (c.result == 2) {
        EXPECT_EQ(scripted::Count(Op::Write16, kData, 0x0201), 1u);
        EXPECT_EQ(scripted::Count(Op::Write16, kData, 0x0403), 1u);
    }
    if (c.result == 1) {
        EXPECT_EQ(inStorage[3], 0xDD);
    }
    // With no buffer for the direction nothing more is sent or read.
    if (c.result == -1) {
        // The log ends at the direction read, which also shows that this failure starts no REQUEST
        // SENSE.
        EXPECT_EQ(scripted::Log().back(), (Access{Op::Read8, kReason, c.reason}));
    }
    EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Directions, Direction,
    ::testing::Values(DirectionCase{"In", 0x02, false, true, 1},
                      DirectionCase{"InWithCoD", 0x03, true, true, 1},
                      DirectionCase{"InOnlyOutBuffer", 0x02, true, false, -1},
                      DirectionCase{"Out", 0x00, true, false, 2},
                      DirectionCase{"OutWithCoD", 0x01, true, true, 2},
                      DirectionCase{"OutOnlyInBuffer", 0x00, false, true, -1}),
    [](const ::testing::TestParamInfo<DirectionCase>& param) { return param.param.name; });

// The two bytes arrive, but the phase ends with 0x51: a CHECK at the end of the data turns the
// result from 1 to -1 and fetches sense just as one at the first poll does.
TEST_F(Transport, DataPhaseEndingWithCheckFetchesSense) {
    ScriptDataIn({1, 2}, 0x51);
    ScriptDataIn(Sense(18, 0x03, 0x11, 0x05));
    uint8_t storage[2];
    DataBuffer in = {2, 0, storage};
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, &in), -1);
    EXPECT_EQ(Output(), "(SKey,ASC,ASCQ)=(03,11,05) ");
}

TEST_F(Transport, DataPhaseTimeoutFetchesSense) {
    scripted::SetClock(0, 1);
    ScriptPacketAccepted();
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kReason, {0x00});
    // Busy for longer than the 2000 ticks a send may take, at one tick per clock reading. With too
    // few of these the phase would go on to the 0x50 scripted for the sense command and end
    // without a time-out.
    scripted::Queue8(kStatus, 0x80, 2001);
    ScriptDataIn(Sense(18, 0x04, 0x44, 0x00));
    uint8_t storage[4] = {};
    DataBuffer out = {4, 4, storage};
    EXPECT_EQ(scripted::Execute(1000, kPacket, &out, nullptr), -1);
    EXPECT_EQ(Output(), "TransData timeout\n\n(SKey,ASC,ASCQ)=(04,44,00) ");
}

// 0xFF does not hold up IssuePacket, so the PACKET command is written. The wait for DRQ then runs
// out, and neither packet words nor a sense request follow.
TEST_F(Transport, NoDeviceOnTheChannel) {
    scripted::SetClock(0, 1);
    scripted::Queue8(kStatus, {0xFF});
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1);
    EXPECT_EQ(scripted::Writes(), PacketCommandWrites());
    EXPECT_EQ(Output(), "WaitSetDrq timeout:FF\n");
}

TEST_F(Transport, IssuePacketWaitsForBsyAndDrqClear) {
    // In the last case 80, 88, 08 and 58 each have BSY or DRQ set and are polled past; 41 has both
    // clear and is accepted as the fifth read, although CHECK is on.
    struct { std::vector<uint8_t> statuses; size_t readsBeforeCommand; } cases[] = {
        {{0x50}, 1}, {{0x00}, 1}, {{0xFF}, 1}, {{0x80, 0x88, 0x08, 0x58, 0x41}, 5},
    };
    for (const auto& c : cases) {
        StartOver();
        for (uint8_t s : c.statuses) scripted::Queue8(kStatus, {s});
        EXPECT_EQ(scripted::Code(IssuePacket(scripted::TestDrive())), 0);
        EXPECT_EQ(scripted::Count(Op::Read8, kStatus), c.readsBeforeCommand);
        EXPECT_EQ(scripted::Writes(), PacketCommandWrites());
        // Nothing is read between the writes.
        EXPECT_EQ(scripted::Log().size(), c.readsBeforeCommand + 4);
    }
    // With another base each register must move along, so the ports are written out here: base+1,
    // +4, +6 and +7. The word 0x0930 at base+4 is the byte count 2352.
    SetPortBase(scripted::TestPorts(), 0x1F0, 0);
    StartOver();
    scripted::Queue8(0x1F7, {0x50});
    EXPECT_EQ(scripted::Code(IssuePacket(scripted::TestDrive())), 0);
    EXPECT_EQ(scripted::Writes(), (std::vector<Access>{{Op::Write8, 0x1F1, 0x00},
                                                       {Op::Write16, 0x1F4, 0x0930},
                                                       {Op::Write8, 0x1F6, 0xB0},
                                                       {Op::Write8, 0x1F7, 0xA0}}));
    EXPECT_EQ(Output(), "");
}

// CHECK does not matter here: 0x59 is accepted. 0x88 and 0xFF have DRQ set but BSY too, so they
// run into the time-out.
TEST_F(Transport, WaitSetDrqWantsDrqWithBsyClear) {
    struct { uint8_t status; int result; } cases[] = {
        {0x58, 0}, {0x08, 0}, {0x48, 0}, {0x59, 0},
        {0x88, 1}, {0x80, 1}, {0x50, 1}, {0xFF, 1}, {0x00, 1},
    };
    for (const auto& c : cases) {
        StartOver();
        scripted::SetClock(0, 7);
        // One queued value serves every poll, so the status stays the same until the wait ends and
        // is the value shown in the time-out line.
        scripted::Queue8(kStatus, {c.status});
        EXPECT_EQ(scripted::Code(WaitSetDrq(scripted::TestDrive())), c.result) << std::hex << int(c.status);
        char line[32] = "";
        if (c.result != 0) std::snprintf(line, sizeof line, "WaitSetDrq timeout:%02X\n", c.status);
        EXPECT_EQ(Output(), line);
    }
}

TEST_F(Transport, PacketCommandTimeoutIsTheCallers) {
    // The limit is in clock ticks, a hundred to the second, so 18000 is three minutes. At one tick
    // per reading a limit of 1 allows one busy poll, and 0 gives up before the first.
    struct { uint32_t timeout; size_t busyPolls; } cases[] = {{0, 0}, {1, 1}, {18000, 18000}};
    for (const auto& c : cases) {
        StartOver();
        scripted::SetClock(0, 1);
        ScriptPacketAccepted();
        scripted::Queue8(kStatus, {0x80});
        EXPECT_EQ(scripted::Execute(c.timeout, kPacket, nullptr, nullptr), -1);
        // The 2 are the reads before the packet: 0x50 for a free device and 0x58 for the packet
        // request.
        EXPECT_EQ(scripted::Count(Op::Read8, kStatus), 2 + c.busyPolls) << c.timeout;
        EXPECT_EQ(Output(), "");
    }
}

TEST_F(Transport, DryRunDumpsThePacketAndTouchesNothing) {
    scripted::TestRun()->mode = RunMode::kDryRun;
    scripted::PressKeys(1);  // no clock reading, so no key test either
    uint8_t storage[4] = {};
    DataBuffer buffer = {4, 4, storage};
    // A dry run returns 0 with either buffer, not the 2 or 1 of a real transfer, so callers cannot
    // take it for moved data.
    EXPECT_EQ(scripted::Execute(1000, kPacket, &buffer, nullptr), 0);
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, &buffer), 0);
    EXPECT_TRUE(scripted::Log().empty());
    EXPECT_EQ(scripted::ClockReadings(), 0u);
    // Called directly, the two steps report success but dump nothing: the output below holds one
    // dump for each Execute.
    EXPECT_EQ(scripted::Code(IssuePacket(scripted::TestDrive())), 0);
    EXPECT_EQ(scripted::Code(WaitSetDrq(scripted::TestDrive())), 0);
    EXPECT_TRUE(scripted::Log().empty());
    EXPECT_EQ(Output(), std::string(kDump) + kDump);
}

// The two long busy stretches sit in the two waits of a command, before the packet is asked for
// and after it is sent. The second is five times the 1000 ticks passed to Execute, which in a
// normal run would give -1.
TEST_F(Transport, DebugDumpsThenRunsWithoutTimeouts) {
    scripted::TestRun()->mode = RunMode::kDebug;
    scripted::SetClock(0, 1);
    scripted::Queue8(kStatus, {0x50});
    scripted::Queue8(kStatus, 0x80, 5000);  // far beyond every limit
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kStatus, 0x80, 5000);
    scripted::Queue8(kStatus, {0x50});
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), 0);
    EXPECT_EQ(scripted::Count(Op::Write16, kData), 6u);
    EXPECT_EQ(Output(), kDump);
}

TEST_F(Transport, SenseLineOfShortAndLongReplies) {
    // Key byte 0xF5 must print as 05: the sense key is the low four bits, the upper ones are
    // flags.
    struct { size_t size; uint8_t key, asc, ascq; const char* line; } cases[] = {
        {18, 0xF5, 0x24, 0x00, "(SKey,ASC,ASCQ)=(05,24,00) "},
        {120, 0x02, 0x3A, 0x01, "(SKey,ASC,ASCQ)=(02,3A,01) "},
        {255, 0x05, 0x26, 0x02, "(SKey,ASC,ASCQ)=(05,26,02) "},
    };
    for (const auto& c : cases) {
        StartOver();
        ScriptPacketAccepted();
        scripted::Queue8(kStatus, {0x51});
        ScriptDataIn(Sense(c.size, c.key, c.asc, c.ascq));
        EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1);
        EXPECT_EQ(Output(), c.line);
        // Every byte the device sends is read, stored or not.
        EXPECT_EQ(scripted::Count(Op::Read16, kData), (c.size + 1) / 2);
    }
}

TEST_F(Transport, SenseInDebugModeShowsItsOwnDumpAndPhase) {
    scripted::TestRun()->mode = RunMode::kDebug;
    // The phase line is in hex. 18 bytes are 12 both stored and sent; of 120 bytes (78) the sense
    // buffer keeps 100 (64), its capacity.
    struct { size_t size; const char* phase; } cases[] = {
        {18, " R[E:12,L:12,A:64] "},
        {120, " R[E:64,L:78,A:64] "},
    };
    for (const auto& c : cases) {
        StartOver();
        ScriptPacketAccepted();
        scripted::Queue8(kStatus, {0x51});
        ScriptDataIn(Sense(c.size, 0x05, 0x20, 0x00));
        EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1);
        EXPECT_EQ(Output(),
                  std::string(kDump) + kSenseDump + c.phase + "(SKey,ASC,ASCQ)=(05,20,00) ");
        // The sense packet: 03 00 00 00 FF 00 ... as six words.
        std::vector<Access> writes = scripted::Writes();
        // Two commands of four register writes and six packet words each. The sense command's
        // registers are writes 10 to 13, so its packet starts at 14.
        ASSERT_EQ(writes.size(), 20u);
        EXPECT_EQ(writes[14], (Access{Op::Write16, kData, 0x0003}));
        EXPECT_EQ(writes[15], (Access{Op::Write16, kData, 0x0000}));
        EXPECT_EQ(writes[16], (Access{Op::Write16, kData, 0x00FF}));
        // Byte Count 2352 for the sense command too.
        EXPECT_EQ(scripted::Count(Op::Write16, kCountLow, 2352), 2u);
    }
}

TEST_F(Transport, SenseOfAFailingSenseGoesOneLevelDeeperThenStops) {
    // In the second case the three bytes reach as far as the key at offset 2, so 05 is shown,
    // while ASC and ASCQ at 12 and 13 were not sent and must read 00.
    struct { const char* name; void (*failingSense)(); std::string line; } cases[] = {
        {"CheckStatus", [] { ScriptPacketAccepted(); scripted::Queue8(kStatus, {0x51}); },
         "(SKey,ASC,ASCQ)=(00,00,00) "},
        // Three bytes of sense data, then CHECK: an odd block count too.
        {"CheckAfterData", [] { ScriptDataIn({0x70, 0, 0x05}, 0x51); },
         "(SKey,ASC,ASCQ)=(05,00,00) "},
    };
    for (const auto& c : cases) {
        StartOver();
        ScriptPacketAccepted();
        scripted::Queue8(kStatus, {0x51});
        for (int i = 0; i < 4; ++i) c.failingSense();  // more than may be asked for
        EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1) << c.name;
        // The command, its sense request and one more for the failed request. Each of the two
        // requests prints a line, whether or not it succeeded.
        EXPECT_EQ(PacketCommands(), 3u) << c.name;
        EXPECT_EQ(Output(), c.line + c.line) << c.name;
    }
}

TEST_F(Transport, FailedSenseShowsZerosNotLeftovers) {
    // A first command leaves sense data of its own behind ...
    ScriptPacketAccepted();
    scripted::Queue8(kStatus, {0x51});
    ScriptDataIn(Sense(18, 0x05, 0x24, 0x01));
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1);
    // ... then a command whose REQUEST SENSE never gets the packet sent.
    scripted::SetClock(0, 1);
    ScriptPacketAccepted();
    scripted::Queue8(kStatus, {0x51});
    // BSY and DRQ stay set, so the sense command waits for a free device until the moving clock
    // ends the wait. Its line is still printed, and must not repeat the 05,24,01 of the command
    // before.
    scripted::Queue8(kStatus, {0x88});
    EXPECT_EQ(scripted::Execute(1000, kPacket, nullptr, nullptr), -1);
    EXPECT_EQ(Output(), "(SKey,ASC,ASCQ)=(05,24,01) (SKey,ASC,ASCQ)=(00,00,00) ");
}

// Called without a failed command before it, RequestSense sends its own packet and prints the
// line; a good reply leads to no further request.
TEST_F(Transport, PublicRequestSenseRunsOneCommand) {
    ScriptDataIn(Sense(18, 0x01, 0x17, 0x00));
    RequestSense(scripted::TestDrive());
    EXPECT_EQ(PacketCommands(), 1u);
    EXPECT_EQ(Output(), "(SKey,ASC,ASCQ)=(01,17,00) ");
}

}  // namespace
