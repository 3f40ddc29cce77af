// SPDX-License-Identifier: MIT
// Injected faults: each kind on the commands it matters for, how packets are
// counted, and that a faulted command changes nothing on the drive.
#include "tests/sim/sim_fixture.h"

using namespace simhost;

namespace {

// Names the packet each table row sends; the switch in the test turns it into a packet builder
// with its data.
enum Command { kPc, kWrite, kRead, kSync, kSense, kInquiry };

struct FaultCase {
    std::vector<std::string> args;
    Command command;
    // False only for the nodrq row, where the drive never requests the packet and the host gives
    // up.
    bool asked;
    uint8_t status;
    int in;                 // bytes read, -1: not looked at
    int out;                // bytes sent, -1: not looked at
    // asc is compared only when senseKey is not -1, so both are set or left out together.
    int senseKey, asc;      // sense afterwards, -1: not asked
    // One entry per data block: 0x02 is drive to host, 0x00 host to drive. An empty list skips the
    // check, so it does not claim that there were no blocks.
    std::vector<uint8_t> reasons;  // Interrupt Reason of the blocks, when given
};

const Bytes kKey = {'O', 'P', 'X', 'M', 'E', 'D', 'I', 'A'};
const uint32_t kAt = 0x4000;

}  // namespace

using SimFaults = SimTest;

// Each row gets a fresh drive, the setup its command needs, a snapshot of flash and staging, then
// one faulted command. The sizes follow from a 48-byte header before 1024 bytes of data: a whole
// block is 1072, so ask=1074 wants two bytes more than there are, and hang=99999 on a read lets
// all 1072 through before the drive sticks.
TEST_F(SimFaults, EachKindOnItsCommand) {
    const FaultCase cases[] = {
        {{"--fault", "write:1:check=03/11/00"}, kWrite, true, 0x51, -1, 0, 3, 0x11, {}},
        {{"--fault", "sync:1:check=04/44/00"}, kSync, true, 0x51, -1, -1, 4, 0x44, {}},
        {{"--fault", "pc:1:status=40"}, kPc, true, 0x40, -1, 0, -1, -1, {}},
        {{"--fault", "sync:1:status=59"}, kSync, true, 0x59, -1, -1, -1, -1, {}},
        {{"--fault", "inquiry:*:status=FF"}, kInquiry, true, 0xFF, 0, -1, -1, -1, {}},
        {{"--fault", "read:1:short=32"}, kRead, true, 0x50, 32, -1, -1, -1, {0x02}},
        {{"--fault", "read:1:long=2000"}, kRead, true, 0x50, 2000, -1, -1, -1, {0x02}},
        {{"--fault", "sense:1:long=120"}, kSense, true, 0x50, 120, -1, -1, -1, {0x02}},
        {{"--fault", "inquiry:1:short=0"}, kInquiry, true, 0x50, 0, -1, -1, -1, {}},
        {{"--fault", "write:1:short=10"}, kWrite, true, 0x50, 10, 0, -1, -1, {0x02}},
        {{"--fault", "sync:1:long=16"}, kSync, true, 0x50, 16, -1, -1, -1, {0x02}},
        {{"--fault", "write:1:ask=1074"}, kWrite, true, 0x50, -1, 1074, -1, -1, {0x00}},
        {{"--fault", "write:1:ask=100"}, kWrite, true, 0x50, -1, 100, -1, -1, {0x00}},
        {{"--fault", "write:1:ask=20"}, kWrite, true, 0x51, -1, 20, 5, 0x26, {0x00}},
        {{"--fault", "pc:1:ask=4"}, kPc, true, 0x51, -1, 4, 5, 0x26, {0x00}},
        {{"--fault", "read:1:ask=8"}, kRead, true, 0x50, 0, 8, -1, -1, {0x00}},
        {{"--fault", "pc:1:hang"}, kPc, true, 0x80, -1, 0, -1, -1, {}},
        {{"--fault", "sync:1:hang=100"}, kSync, true, 0x80, -1, -1, -1, -1, {}},
        {{"--block", "250", "--fault", "write:1:hang=500"}, kWrite, true, 0x80, -1, 500, -1, -1, {0, 0}},
        {{"--fault", "read:1:hang=99999"}, kRead, true, 0x80, 1072, -1, -1, -1, {0x02}},
        {{"--fault", "any:1:nodrq"}, kPc, false, 0x50, -1, 0, -1, -1, {}},
    };
    for (const FaultCase& c : cases) {
        // The fault has to stay the last argument of a row, after options such as --block, for the
        // trace to name it.
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(Start(c.args), 0);
        Bytes chunk = Pattern(kAt, 1024);
        // OpenDownload is itself a counted packet, so the kPc rows must skip it: otherwise any:1
        // would hit the setup and not the command under test.
        if (c.command != kPc) OpenDownload();
        // Gives Read something to return and Synchronize something to commit. The kWrite rows must
        // not do this, since their fault is on write 1.
        if (c.command == kSync || c.command == kRead) {
            ASSERT_EQ(Write(kAt, chunk).status, 0x50);
        }
        // Taken after the setup, so that only the faulted command can account for a difference.
        std::vector<uint8_t> flashBefore = drive_.flash;
        std::vector<uint8_t> stagingBefore = drive_.staging;
        Exchange r;
        // Simulated time. In the hang rows it runs out with BSY still set, which is where their
        // 0x80 comes from.
        uint64_t wait = 30 * kSecond;
        switch (c.command) {
        case kPc: r = Packet(ProgramChange(), kKey, 2352, 0xA0, wait); break;
        case kWrite: r = Packet(WriteMicrocode(kAt, 1024), Block(kAt, chunk), 2352, 0xA0, wait); break;
        case kRead: r = Packet(ReadMicrocode(kAt, 1024), {}, 2352, 0xA0, wait); break;
        case kSync: r = Packet(Synchronize(), {}, 2352, 0xA0, wait); break;
        case kSense: r = Packet(RequestSense(), {}, 2352, 0xA0, wait); break;
        case kInquiry: r = Packet(Inquiry(), {}, 2352, 0xA0, wait); break;
        }
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_EQ(r.status, c.status);
        if (c.in >= 0) {
            EXPECT_EQ(r.in.size(), static_cast<size_t>(c.in));
        }
        if (c.out >= 0) {
            EXPECT_EQ(r.out, static_cast<uint32_t>(c.out));
        }
        if (!c.reasons.empty()) {
            EXPECT_EQ(r.reasons, c.reasons);
        }
        // This sends a further packet, so only rows expecting sense do it; a hung drive would not
        // take it.
        if (c.senseKey >= 0) {
            Sense s = RequestSenseNow();
            EXPECT_EQ(s.key, c.senseKey);
            EXPECT_EQ(s.asc, c.asc);
        }
        // A faulted command commits nothing.
        EXPECT_EQ(drive_.flash, flashBefore);
        // These rows never opened the download, so a true flag could only come from the faulted
        // command.
        if (c.command == kPc) {
            EXPECT_FALSE(drive_.downloadMode);
        }
        if (c.command == kWrite) {
            // Only an ask= the header survives stores, and only what was sent.
            bool stores = r.status == 0x50 && c.out >= 48 && r.reasons == std::vector<uint8_t>(r.reasons.size(), 0);
            // With ask=1074, min(1024, 1026) stores the whole chunk; ask=100 stores 52 bytes;
            // ask=20 cuts the header and stores none. The hang=500 row sent more than a header but
            // ended at 0x80, so it stores none either. The test for 48 above also keeps the
            // subtraction from going below zero.
            size_t stored = stores ? std::min<size_t>(1024, static_cast<size_t>(c.out) - 48) : 0;
            for (size_t i = 0; i < 1024; ++i) {
                ASSERT_EQ(drive_.staging[kAt + i], i < stored ? chunk[i] : stagingBefore[kAt + i]) << i;
            }
        }
        // Ends this row's drive so that the next one counts its packets from 1 again. The
        // framework calls TearDown once more after the last row, so it has to bear a second call.
        TearDown();
    }
}

// A packet advances both its command's count and the overall one, and a faulted packet counts too:
// the write after the failed third is the fourth and passes.
TEST_F(SimFaults, PacketsAreCountedPerCommandAndInAll) {
    ASSERT_EQ(Start({"--fault", "write:3:check=05/26/00", "--fault", "any:6:status=41"}), 0);
    OpenDownload();                                                 // any 1
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x50);  // write 1, any 2
    EXPECT_EQ(Write(0x1400, Pattern(0x1400, 1024)).status, 0x50);  // write 2, any 3
    EXPECT_EQ(Write(0x1800, Pattern(0x1800, 1024)).status, 0x51);  // write 3, any 4
    EXPECT_EQ(RequestSenseNow().asc, 0x26);                         // any 5
    EXPECT_EQ(Packet(Inquiry()).status, 0x41);                      // any 6
    EXPECT_EQ(Write(0x1800, Pattern(0x1800, 1024)).status, 0x50);  // write 4, any 7
}

// Write 2 matches both faults and gets 0x41 from the one given first; writes 1 and 3 fall through
// to the * fault.
TEST_F(SimFaults, EveryPacketAndTheFirstMatchingFault) {
    ASSERT_EQ(Start({"--fault", "write:2:status=41", "--fault", "write:*:check=03/00/00"}), 0);
    OpenDownload();
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x51);
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x41);
    EXPECT_EQ(Write(0x1000, Pattern(0x1000, 1024)).status, 0x51);
    EXPECT_EQ(RequestSenseNow().key, 3);
}

TEST_F(SimFaults, NoDrqLeavesTheNextCommandAlone) {
    ASSERT_EQ(Start({"--fault", "any:2:nodrq"}), 0);
    EXPECT_TRUE(Packet(Inquiry()).asked);
    uint64_t start = Now();
    Exchange lost = Packet(Inquiry());
    EXPECT_FALSE(lost.asked);
    EXPECT_EQ(lost.status, 0x50);
    EXPECT_GE(Now() - start, 10 * kSecond);  // the host's wait ran out
    // A full 36-byte reply shows that the lost packet left nothing half done in the drive.
    Exchange next = Packet(Inquiry());
    EXPECT_EQ(next.status, 0x50);
    EXPECT_EQ(next.in.size(), 36u);
}

TEST_F(SimFaults, HungDriveStaysBusyForEver) {
    ASSERT_EQ(Start({"--fault", "inquiry:1:hang"}), 0);
    EXPECT_EQ(Packet(Inquiry(), {}, 2352, 0xA0, 5 * kSecond).status, 0x80);
    // Waits for BSY to clear and returns the status as it stood when ten simulated minutes were
    // up.
    EXPECT_EQ(WaitStatus(0x80, 0x00, 600 * kSecond), 0x80);
    Exchange next = Packet(Inquiry());
    EXPECT_FALSE(next.asked);  // the PACKET is not taken while BSY
    EXPECT_EQ(next.status, 0x80);
}
