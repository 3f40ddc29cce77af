// SPDX-License-Identifier: MIT
// Port map, clock and user break.
#include <gtest/gtest.h>

#include "atapi/packet.h"
#include "atapi/internal.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "tests/atapi/transport_fixture.h"

using scripted::Op;
using scripted::Ticks;

namespace {

struct PortBaseCase {
    uint16_t base;
    int16_t isMaster;
    uint16_t ports[8];  // in IdePortMap order
    int16_t master;
};

class PortBase : public ::testing::TestWithParam<PortBaseCase> {};

TEST_P(PortBase, DerivesEveryRegisterAndTouchesNoPort) {
    const PortBaseCase& c = GetParam();
    scripted::Reset();
    IdePortMap m = {};
    SetPortBase(&m, c.base, c.isMaster);
    uint16_t got[8] = {m.dataPort,   m.errorPort,  m.featuresPort, m.reasonPort,
                       m.byteCountPort, m.selectPort, m.statusPort, m.commandPort};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.ports[i]) << "field " << i;
    EXPECT_EQ(m.isMaster, c.master);
    EXPECT_TRUE(scripted::Log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Channels, PortBase,
    ::testing::Values(
        PortBaseCase{0x170, 1,
                     {0x170, 0x171, 0x171, 0x172, 0x174, 0x176, 0x177, 0x177}, 1},
        PortBaseCase{0x1F0, 0,
                     {0x1F0, 0x1F1, 0x1F1, 0x1F2, 0x1F4, 0x1F6, 0x1F7, 0x1F7}, 0},
        PortBaseCase{0x1F0, 2,
                     {0x1F0, 0x1F1, 0x1F1, 0x1F2, 0x1F4, 0x1F6, 0x1F7, 0x1F7}, 2},
        // 16-bit arithmetic: the offsets wrap at the top of the I/O space.
        PortBaseCase{0xFFF8, 1,
                     {0xFFF8, 0xFFF9, 0xFFF9, 0xFFFA, 0xFFFC, 0xFFFE, 0xFFFF, 0xFFFF},
                     1}),
    [](const ::testing::TestParamInfo<PortBaseCase>& param) {
        char name[32];
        std::snprintf(name, sizeof name, "Base%04X_Master%d", param.param.base,
                      param.param.isMaster);
        return std::string(name);
    });

TEST(PortBase, SelectValueFollowsIsMaster) {
    struct { int16_t isMaster; uint8_t select; } cases[] = {{1, 0xA0}, {2, 0xA0}, {-1, 0xA0},
                                                           {0, 0xB0}};
    for (const auto& c : cases) {
        scripted::StartTestRun();
        SetPortBase(scripted::TestPorts(), 0x170, c.isMaster);
        scripted::TestRun()->mode = RunMode::kNormal;
        scripted::StartCapture();
        EXPECT_EQ(scripted::Code(IssuePacket(scripted::TestDrive())), 0);
        scripted::StopCapture();
        EXPECT_EQ(scripted::Count(Op::Write8, 0x176, c.select), 1u) << "isMaster " << c.isMaster;
    }
}

struct TicksCase {
    int16_t level;
    uint32_t timeOfDay;
    uint32_t ticks;
};

class ReadTicksAt : public Transport, public ::testing::WithParamInterface<TicksCase> {};

TEST_P(ReadTicksAt, ReturnsHundredthsSinceMidnightOrOne) {
    scripted::TestRun()->mode = static_cast<RunMode>(GetParam().level);
    scripted::SetClock(GetParam().timeOfDay, 0);
    EXPECT_EQ(ReadTicks(scripted::TestRun()), GetParam().ticks);
    EXPECT_EQ(scripted::ClockReadings(), 1u);
    EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadTicksAt,
    ::testing::Values(TicksCase{0, Ticks(12, 34, 56, 78), 4529678},
                      TicksCase{0, Ticks(0, 0, 0, 0), 0},
                      TicksCase{0, Ticks(23, 59, 59, 99), 8639999},
                      TicksCase{0, Ticks(8, 0, 0, 0), 2880000},  // no key: no break
                      TicksCase{1, Ticks(12, 34, 56, 78), 1}, TicksCase{1, 0, 1},
                      TicksCase{2, Ticks(23, 59, 59, 99), 1}),
    [](const ::testing::TestParamInfo<TicksCase>& param) {
        return "Level" + std::to_string(param.param.level) + "_At" +
               std::to_string(param.param.timeOfDay);
    });

// The clock reading leaves the keyboard alone; looking for a key is its own
// call, which eats every key waiting and notes the break for the rest of
// the run.
TEST_F(Transport, ReadingTheClockLeavesTheKeysToLookForKey) {
    scripted::PressKeys(3);
    RunContext* run = scripted::TestRun();
    ReadTicks(run);
    EXPECT_EQ(scripted::KeysLeft(), 3);
    EXPECT_FALSE(run->userBreak);
    EXPECT_TRUE(LookForKey(run));
    EXPECT_EQ(scripted::KeysLeft(), 0);
    EXPECT_TRUE(LookForKey(run));
    EXPECT_EQ(EndOfRun(run, 0), 1);
    EXPECT_EQ(Output(), "user break\n");
}

// Two drives in one process, each on its own channel and in its own run: a
// command goes to the registers of the drive it is given, and a break in
// one run leaves the other alone.
TEST_F(Transport, EachDriveKeepsItsOwnChannelAndRun) {
    RunContext first = {RunMode::kNormal, false}, second = {RunMode::kNormal, true};
    first.machine = second.machine = scripted::TestMachine();
    IdePortMap primary, secondary;
    SetPortBase(&primary, 0x1F0, 0);
    SetPortBase(&secondary, 0x170, 1);
    Drive a = IdeDrive(&primary, &first), b = IdeDrive(&secondary, &second);
    EXPECT_EQ(scripted::Code(IssuePacket(&b)), 2);  // its run has a break: nothing touched
    EXPECT_TRUE(scripted::Log().empty());
    EXPECT_EQ(scripted::Code(IssuePacket(&a)), 0);
    EXPECT_EQ(scripted::Count(Op::Write8, 0x1F6, 0xB0), 1u);
    EXPECT_EQ(scripted::Count(Op::Write8, 0x1F7, 0xA0), 1u);
    for (const scripted::Access& access : scripted::Log())
        EXPECT_TRUE(access.port >= 0x1F0 && access.port <= 0x1F7) << scripted::Describe(access);
    EXPECT_FALSE(first.userBreak);
}

// The steady clock knows no midnight; it wraps only after 2^32 ticks.
TEST(ElapsedTicks, CountsOnAcrossTheClocksWrap) {
    struct { uint32_t start, now, elapsed; } cases[] = {
        {100, 250, 150},
        {4529678, 4529678, 0},
        {0, 8639999, 8639999},
        {Ticks(23, 59, 59, 50), Ticks(24, 0, 0, 10), 60},
        {0xFFFFFFF0u, 10, 26},
        {1, 1, 0},  // debug and dry-run readings
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedTicks(c.start, c.now), c.elapsed) << c.start << " -> " << c.now;
}

// Each limit on the drive's busy time runs in full whatever the time of day
// it starts at, midnight included; the clock advances one tick per reading.
// A device that stays busy shows by the number of Status reads where the
// limit test falls (<= or <) and that a wrap does not end the wait.  A data
// phase of two blocks, each and the final status behind busyReads BSY
// reads, shows that every block gets a fresh start: up to the limit it
// passes, one more and it times out.
struct BusyWait {
    const char* name;
    int (*run)();
    bool packetSent;    // the device is free and takes the packet first
    size_t busyReads;   // 0: busy for ever; else before each block and the end
    int result;
    size_t statusReads;
    const char* output;
};

int RunIssuePacket() { return scripted::Code(IssuePacket(scripted::TestDrive())); }
int RunWaitSetDrq() { return scripted::Code(WaitSetDrq(scripted::TestDrive())); }
// The device is free and asks for the packet, then stays busy.
int RunPolling() {
    uint8_t packet[12] = {};
    return scripted::Execute(1000, packet, nullptr, nullptr);
}
int RunReceive() {
    uint8_t storage[4];
    DataBuffer buffer = {4, 0, storage};
    return scripted::Code(ReceiveData(scripted::TestDrive(), &buffer));
}
int RunTransmit() {
    uint8_t storage[4] = {};
    DataBuffer buffer = {4, 4, storage};
    return scripted::Code(TransmitData(scripted::TestDrive(), &buffer));
}

const BusyWait kBusyWaits[] = {
    {"IssuePacket", RunIssuePacket, false, 0, 1, 1001, ""},  // goes on while elapsed <= 1000
    {"WaitSetDrq", RunWaitSetDrq, false, 0, 1, 1000, "WaitSetDrq timeout:80\n"},  // while < 1000
    {"Polling", RunPolling, true, 0, -1, 2 + 1000, ""},  // clock before status, while <= 1000
    {"ReciveData", RunReceive, false, 0, 1, 1001, "ReciveData timeout\n\n"},
    {"TransData", RunTransmit, false, 0, 1, 2001, "TransData timeout\n\n"},
    {"ReceiveBlocksBusy1000", RunReceive, false, 1000, 0, 3 * 1000 + 3, ""},
    {"ReceiveBlocksBusy1001", RunReceive, false, 1001, 1, 1001, "ReciveData timeout\n\n"},
    {"TransmitBlocksBusy2000", RunTransmit, false, 2000, 0, 3 * 2000 + 3, ""},
    {"TransmitBlocksBusy2001", RunTransmit, false, 2001, 1, 2001, "TransData timeout\n\n"},
};

class BusyWaitFrom : public Transport,
                     public ::testing::WithParamInterface<std::tuple<BusyWait, uint32_t>> {};

TEST_P(BusyWaitFrom, RunsItsWholeLimit) {
    const BusyWait& wait = std::get<0>(GetParam());
    scripted::SetClock(std::get<1>(GetParam()), 1);
    if (wait.packetSent) scripted::Queue8(kStatus, {0x50, 0x58});
    if (wait.busyReads == 0) {
        scripted::Queue8(kStatus, {0x80});
    } else {
        for (int block = 0; block < 2; ++block) {
            scripted::Queue8(kStatus, 0x80, wait.busyReads);
            ScriptBlock(2);
        }
        scripted::Queue8(kStatus, 0x80, wait.busyReads);
        scripted::Queue8(kStatus, {0x50});
    }
    EXPECT_EQ(wait.run(), wait.result);
    EXPECT_EQ(scripted::Count(Op::Read8, kStatus), wait.statusReads);
    EXPECT_EQ(Output(), wait.output);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BusyWaitFrom,
    ::testing::Combine(::testing::ValuesIn(kBusyWaits),
                       ::testing::Values(Ticks(0, 0, 0, 0), Ticks(12, 0, 0, 0),
                                         Ticks(23, 59, 59, 50), Ticks(23, 59, 59, 99))),
    [](const ::testing::TestParamInfo<std::tuple<BusyWait, uint32_t>>& param) {
        return std::string(std::get<0>(param.param).name) + "_at_" +
               std::to_string(std::get<1>(param.param));
    });

TEST_F(Transport, CommandAcrossMidnightCompletesOnTheDevice) {
    // The device answers after 30 busy polls, the wait having started a
    // quarter of a second before midnight.
    scripted::SetClock(Ticks(23, 59, 59, 75), 1);
    scripted::Queue8(kStatus, {0x50, 0x58});  // free, asking for the packet
    scripted::Queue8(kStatus, 0x80, 30);
    scripted::Queue8(kStatus, {0x50});
    uint8_t packet[12] = {};
    EXPECT_EQ(scripted::Execute(1000, packet, nullptr, nullptr), 0);
    EXPECT_EQ(Output(), "");
}

// ---- user break -----------------------------------------------------------

class UserBreak : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::StartTestRun();
        SetPortBase(scripted::TestPorts(), 0x170, 1);
        scripted::TestRun()->mode = RunMode::kNormal;
    }
    void TearDown() override { scripted::TestRun()->mode = RunMode::kNormal; }
};

// "user break" is the last thing printed, every waiting key is eaten, the
// status is 1.
const char kBreak[] = "user break~\\] exit 1 keys left 0 ";

TEST_F(UserBreak, KeyWaitingEndsTheRunInEveryMode) {
    for (int16_t level : {0, 1, 2}) {
        scripted::TestRun()->mode = static_cast<RunMode>(level);
        EXPECT_EXIT(
            {
                scripted::PressKeys(3);
                scripted::StartCapture();
                ReadTicks(scripted::TestRun());
                LookForKey(scripted::TestRun());
                scripted::EndTheRun();
            },
            ::testing::ExitedWithCode(1), std::string("output\\[") + kBreak + "writes 0")
            << "level " << level;
    }
}

TEST_F(UserBreak, KeyPressedWhileWaitingOnTheDevice) {
    for (const BusyWait& c : kBusyWaits) {
        if (c.busyReads != 0) continue;  // the same waits as the rows without blocks
        // Polling: the PACKET command and the six packet words were sent.
        const char* after = c.packetSent ? "writes 10" : "writes 0";
        EXPECT_EXIT(
            {
                scripted::SetClock(0, 1);
                if (c.packetSent) scripted::Queue8(kStatus, {0x50, 0x58});
                scripted::Queue8(kStatus, {0x80});
                scripted::PressKeys(2, 50);
                scripted::StartCapture();
                c.run();
                scripted::EndTheRun();
            },
            ::testing::ExitedWithCode(1), std::string(kBreak) + after)
            << c.name;
    }
}

}  // namespace
