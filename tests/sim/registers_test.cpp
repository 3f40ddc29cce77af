// SPDX-License-Identifier: MIT
// The simulated channel and drive at the register level: floating bus, the
// task file, the PACKET handshake, what is ignored, and the virtual clock.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/io_ports.h"
#include "platform/platform.h"
#include "tests/sim/sim_fixture.h"

using namespace simhost;

namespace {

constexpr uint16_t kStatus = kBase + 7;
const uint16_t kChannelPorts[] = {kBase, kBase + 1, kBase + 2, kBase + 3, kBase + 4,
                                  kBase + 5, kBase + 6, kBase + 7, kBase + 0x206};

}  // namespace

using SimRegisters = SimTest;

// Where nothing is, every port reads all ones and nothing takes a command:
// an empty channel, the empty position beside the drive, another channel.
TEST_F(SimRegisters, NothingThereFloatsAndTakesNoCommand) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint8_t select;                  // the position looked at, on 0x170
        std::vector<uint16_t> floating;  // its ports, all read 0xFF (0xFFFF)
        bool writeFirst;                 // zeros written to all of them first
        uint8_t driveSelect;             // where INQUIRY is answered (0: not on 0x170)
        std::vector<std::pair<uint16_t, uint8_t>> answering;  // the drive's own ports
    } cases[] = {
        {"empty channel", {"--no-drive"}, 0xA0,
         std::vector<uint16_t>(std::begin(kChannelPorts), std::end(kChannelPorts)), true, 0, {}},
        {"empty master", {"--at", "170:slave"}, 0xA0, {kStatus, kBase + 4}, false, 0xB0, {}},
        {"empty slave", {"--at", "170:master"}, 0xB0, {kStatus, kBase + 4}, false, 0xA0, {}},
        {"other channel", {"--at", "1F0"}, 0xA0, {kStatus, 0x376}, false, 0,
         {{0x1F7, 0x50}, {0x3F6, 0x50}}},  // Status and Alternate Status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start(c.args), 0);
        PortWrite8(kBase + 6, c.select);
        for (uint16_t port : c.floating) {
            if (c.writeFirst) {
                PortWrite8(port, 0x00);
                PortWrite16(port, 0x0000);
            }
            EXPECT_EQ(PortRead8(port), 0xFF) << std::hex << port;
            EXPECT_EQ(PortRead16(port), 0xFFFF) << std::hex << port;
        }
        Exchange nothing = Packet(Inquiry(), {}, 2352, c.select);
        EXPECT_FALSE(nothing.asked);
        EXPECT_EQ(nothing.status, 0xFF);
        if (c.driveSelect != 0) {
            Exchange r = Packet(Inquiry(), {}, 2352, c.driveSelect);
            EXPECT_EQ(r.status, 0x50);
            EXPECT_EQ(r.in.size(), 36u);
        }
        for (const auto& port : c.answering) EXPECT_EQ(PortRead8(port.first), port.second);
        TearDown();
    }
}

TEST_F(SimRegisters, TaskFileAndPacketHandshake) {
    ASSERT_EQ(Start({"--disc"}), 0);  // TEST UNIT READY ends GOOD
    // Power-on: ready, the ATAPI signature in the byte count registers.
    EXPECT_EQ(PortRead8(kStatus), 0x50);
    EXPECT_EQ(PortRead8(kBase + 4), 0x14);
    EXPECT_EQ(PortRead8(kBase + 5), 0xEB);
    // One 16-bit write at Byte Count Low reaches Low and High.
    PortWrite16(kBase + 4, 2352);
    EXPECT_EQ(PortRead8(kBase + 4), 0x30);
    EXPECT_EQ(PortRead8(kBase + 5), 0x09);
    PortWrite8(kBase + 6, 0xA0);
    EXPECT_EQ(PortRead8(kBase + 6), 0xA0);
    PortWrite8(kBase + 7, 0xA0);
    EXPECT_EQ(PortRead8(kStatus), 0x58);
    EXPECT_EQ(PortRead8(kBase + 2), 0x01);  // CoD: the packet is wanted
    for (int i = 0; i < 5; ++i) PortWrite16(kBase, 0);
    EXPECT_EQ(PortRead8(kStatus), 0x58);  // still wants the sixth word
    PortWrite16(kBase, 0);                // TEST UNIT READY complete
    EXPECT_EQ(PortRead8(kStatus), 0x80);
    EXPECT_EQ(WaitStatus(0x80, 0, kSecond), 0x50);
    EXPECT_EQ(PortRead8(kBase + 2), 0x03);  // CoD and IO: status
}

TEST_F(SimRegisters, CommandsOtherThanPacketAreAborted) {
    ASSERT_EQ(Start(), 0);
    PortWrite8(kBase + 6, 0xA0);
    PortWrite8(kStatus, 0xEC);  // IDENTIFY DEVICE
    EXPECT_EQ(PortRead8(kStatus), 0x51);
    EXPECT_EQ(PortRead8(kBase + 1), 0x04);  // ABRT
    PortWrite8(kBase + 1, 0x01);            // PACKET with DMA: not here
    PortWrite8(kStatus, 0xA0);
    EXPECT_EQ(PortRead8(kStatus), 0x51);
    EXPECT_EQ(PortRead8(kBase + 1), 0x04);
    EXPECT_EQ(Packet(Inquiry()).in.size(), 36u);  // and PIO works on
}

TEST_F(SimRegisters, DataRegisterOutsideABlockIsIgnored) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(PortRead16(kBase), 0xFFFF);
    for (int i = 0; i < 20; ++i) PortWrite16(kBase, 0x1234);
    PortWrite8(kBase, 0x12);
    EXPECT_EQ(PortRead8(kStatus), 0x50);
    EXPECT_EQ(PortRead8(kBase), 0xFF);  // 8 bits of Data: nothing
    // Inside a data-in block, writes go nowhere and the reply stays whole.
    PortWrite16(kBase + 4, 2352);
    PortWrite8(kStatus, 0xA0);
    for (uint8_t w : {0x12, 0, 36, 0, 0, 0}) PortWrite16(kBase, w);
    EXPECT_EQ(WaitStatus(0x80, 0, kSecond), 0x58);
    PortWrite16(kBase, 0xAAAA);
    PortWrite8(kBase, 0xAA);
    uint16_t first = PortRead16(kBase);
    EXPECT_EQ(first, 0x8005);  // CD/DVD device, removable
    for (int i = 1; i < 18; ++i) PortRead16(kBase);
    EXPECT_EQ(WaitStatus(0x80, 0, kSecond), 0x50);
    EXPECT_EQ(PortRead16(kBase), 0xFFFF);
}

TEST_F(SimRegisters, WritesWhileBusyAreIgnored) {
    ASSERT_EQ(Start({"--sync-time", "5"}), 0);
    OpenDownload();
    PortWrite16(kBase + 4, 2352);
    PortWrite8(kStatus, 0xA0);
    for (uint16_t w : {0x00F5, 0x0000, 0x0010, 0x0200, 0x0000, 0x0000}) PortWrite16(kBase, w);
    EXPECT_EQ(WaitStatus(0x80, 0x80, kSecond), 0x80);
    PortWrite8(kBase + 6, 0xB0);  // selection stays on the busy master
    PortWrite16(kBase + 4, 0x0100);
    PortWrite8(kStatus, 0xA0);    // ignored: a command is in hand
    EXPECT_EQ(PortRead8(kStatus), 0x80);
    EXPECT_EQ(WaitStatus(0x80, 0, 10 * kSecond), 0x50);
    EXPECT_EQ(PortRead8(kBase + 6), 0xA0);
    EXPECT_EQ(drive_.anyCount, 2u);
}

TEST_F(SimRegisters, AccessesAndPollsAdvanceTheClock) {
    ASSERT_EQ(Start({"--clock", "23:59:59.90"}), 0);
    TimeOfDay t;
    ReadTimeOfDay(&t);
    EXPECT_EQ(t.hours * 360000 + t.minutes * 6000 + t.seconds * 100 + t.hundredths, 8639990);
    uint64_t start = Now();
    PortRead8(kBase + 4);
    EXPECT_EQ(Now() - start, 1u);
    PortRead8(kStatus);
    EXPECT_EQ(Now() - start, 2u);
    PortRead8(kStatus);  // a poll
    PortRead8(kBase + 0x206);
    EXPECT_EQ(Now() - start, 2002u);
    ReadTimeOfDay(&t);  // reading the clock takes no bus time
    EXPECT_EQ(Now() - start, 2002u);
    for (int i = 0; i < 150; ++i) PortRead8(kStatus);
    ReadTimeOfDay(&t);  // past midnight: the time of day starts again
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.minutes, 0);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.hundredths, 5);
}

// A host waiting for a drive polls Status, and each poll takes the same
// time whether the drive, an empty position or another channel answers, so
// that a ten-second wait for nothing costs as few accesses as one for a
// busy drive.
TEST_F(SimRegisters, PollsTakeAMillisecondWhateverAnswers) {
    struct Case {
        const char* name;
        const char* at;
        uint8_t select;       // written to 0x176 first
        uint16_t port, other; // polled; read in between, it ends the poll
    } cases[] = {
        {"drive", "170:master", 0xA0, 0x177, 0x174},
        {"empty position", "170:slave", 0xA0, 0x177, 0x174},
        {"other channel", "1F0", 0xA0, 0x177, 0x176},
        {"other channel, Alternate Status", "1F0", 0xA0, 0x376, 0x177},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start({"--at", c.at}), 0);
        PortWrite8(kBase + 6, c.select);
        uint64_t start = Now();
        PortRead8(c.port);
        EXPECT_EQ(Now() - start, 1u);
        PortRead8(c.port);
        PortRead8(c.port);
        EXPECT_EQ(Now() - start, 2001u);
        PortRead8(c.other);
        PortRead8(c.port);
        EXPECT_EQ(Now() - start, 2003u);
        TearDown();
    }
}

TEST_F(SimRegisters, KeyPressComesAtItsTime) {
    ASSERT_EQ(Start({"--press", "50"}), 0);
    EXPECT_FALSE(KeyWaiting());
    WaitStatus(0xFF, 0x00, 499000);
    EXPECT_FALSE(KeyWaiting());
    WaitStatus(0xFF, 0x00, 2000);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting());  // the test does not take it
    EXPECT_NE(ReadKeyNoEcho(), 0);
    EXPECT_FALSE(KeyWaiting());
}
