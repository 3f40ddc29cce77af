// SPDX-License-Identifier: MIT
// The Bulk-Only Transport state machine of the simulated USB bridge on
// command and status wrappers as usb-storage sends and expects them: the
// thirteen cases of the host's expectation against the drive's data phase,
// CBWs that are not valid or not meaningful (both pipes stall until a
// reset), the class requests, and the bridge's habits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/bot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Blanks are skipped between pairs of digits, not inside one, so each group needs an even number
// of digits: "12000000 2400" gives the six bytes 12 00 00 00 24 00.
Bytes Hex(const std::string& text) {
    Bytes b;
    // Both digits of a pair must lie within the text. Adding to i, not subtracting from size(),
    // keeps the unsigned arithmetic right for an empty text, which gives no bytes.
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        b.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return b;
}

// A CBW as recorded: its first bytes, the rest of its 31 zero.
Bytes Cbw(const std::string& text) {
    Bytes b = Hex(text);
    // The numbers in the text stand in wire order, low byte first: a length written 24000000 is
    // 24h, 36 bytes. A text of more than 31 bytes would be cut here without a word.
    b.resize(kBotCbwSize);
    return b;
}

// Bytes are compared as text so that a failed check prints both rows readably. With n at 0 the
// result is "" and p isn't read, which the rows without data rely on.
std::string Shown(const uint8_t* p, size_t n) {
    std::string s;
    // Room for a blank, two digits and the terminating zero.
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", p[i]);
        s += two;
    }
    return s;
}

// The 31 bytes not given are zero. The cases compare the address of this array as well as the
// length sent, so the replies must point here and not at a copy.
const uint8_t kInquiry[36] = {0x05, 0x80, 0x00, 0x32, 0x1F};

// Stands in for the drive: wanted is what the command would move, taken what the drive accepted of
// a data-out. For data-in, wanted is also the length of the data, so it must not exceed the 36
// bytes of kInquiry.
SimReply Reply(uint8_t status, SimDirection direction, uint32_t wanted, uint32_t taken = 0) {
    SimReply r = SimReply();
    r.scsiStatus = status;
    r.direction = direction;
    r.wanted = wanted;
    r.taken = taken;
    if (direction == kSimDataIn) {
        r.data = kInquiry;
        r.length = wanted;
    }
    return r;
}

// One row: the CBW from the host, the drive's reply to it, and the answer the bridge must make of
// the two.
struct Case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* cbw;   // tag 11223344 in every row
    SimReply reply;
    // The smaller of what the host asked for and what the drive has, when both mean data-in: 64
    // against 36 sends 36, and 18 against 36 sends 18.
    uint32_t sent;     // data-in bytes sent
    // The data-in pipe stalls in the rows where the host expects data-in and gets less than it
    // announced; that ends its read early. No row here stalls the data-out pipe.
    bool stallIn, stallOut;
    // Signature, the tag given back, the residue low byte first, then the status: 00 passed, 01
    // failed, 02 phase error. In HiMoreThanDi the host expects 40h = 64 bytes and 36 come, so the
    // residue is 28 = 1C.
    const char* csw;
};

// INQUIRY 12h (in), Program Change FBh (out, 8 bytes), TEST UNIT READY 00h.
const Case kCases[] = {
    {"HnDn", "55534243 44332211 00000000 00 00 06 00", Reply(kSimScsiGood, kSimNoData, 0), 0, false,
     false, "55 53 42 53 44 33 22 11 00 00 00 00 00"},
    {"HnDi", "55534243 44332211 00000000 00 00 06 12000000 2400", Reply(kSimScsiGood, kSimDataIn, 36), 0,
     false, false, "55 53 42 53 44 33 22 11 00 00 00 00 02"},
    {"HnDo", "55534243 44332211 00000000 00 00 0C FB000000 00000000 08000000",
     Reply(kSimScsiCheck, kSimDataOut, 8), 0, false, false, "55 53 42 53 44 33 22 11 00 00 00 00 02"},
    {"HiDn", "55534243 44332211 24000000 80 00 06 12000000 2400", Reply(kSimScsiCheck, kSimNoData, 0), 0,
     true, false, "55 53 42 53 44 33 22 11 24 00 00 00 01"},
    {"HiMoreThanDi", "55534243 44332211 40000000 80 00 06 12000000 4000",
     Reply(kSimScsiGood, kSimDataIn, 36), 36, true, false, "55 53 42 53 44 33 22 11 1C 00 00 00 00"},
    {"HiDi", "55534243 44332211 24000000 80 00 06 12000000 2400", Reply(kSimScsiGood, kSimDataIn, 36),
     36, false, false, "55 53 42 53 44 33 22 11 00 00 00 00 00"},
    {"HiLessThanDi", "55534243 44332211 12000000 80 00 06 12000000 2400",
     Reply(kSimScsiGood, kSimDataIn, 36), 18, false, false, "55 53 42 53 44 33 22 11 00 00 00 00 02"},
    {"HiDo", "55534243 44332211 08000000 80 00 0C FB000000 00000000 08000000",
     Reply(kSimScsiCheck, kSimDataOut, 8), 0, true, false, "55 53 42 53 44 33 22 11 08 00 00 00 02"},
    {"HoDn", "55534243 44332211 08000000 00 00 06 00", Reply(kSimScsiCheck, kSimNoData, 0), 0, false,
     false, "55 53 42 53 44 33 22 11 08 00 00 00 01"},
    {"HoDi", "55534243 44332211 24000000 00 00 06 12000000 2400", Reply(kSimScsiGood, kSimDataIn, 36), 0,
     false, false, "55 53 42 53 44 33 22 11 24 00 00 00 02"},
    {"HoMoreThanDo", "55534243 44332211 10000000 00 00 0C FB000000 00000000 08000000",
     Reply(kSimScsiGood, kSimDataOut, 8, 8), 0, false, false, "55 53 42 53 44 33 22 11 08 00 00 00 00"},
    {"HoDo", "55534243 44332211 08000000 00 00 0C FB000000 00000000 08000000",
     Reply(kSimScsiGood, kSimDataOut, 8, 8), 0, false, false, "55 53 42 53 44 33 22 11 00 00 00 00 00"},
    {"HoLessThanDo", "55534243 44332211 04000000 00 00 0C FB000000 00000000 08000000",
     Reply(kSimScsiCheck, kSimDataOut, 8, 4), 0, false, false, "55 53 42 53 44 33 22 11 00 00 00 00 02"},
};

class BotCases : public ::testing::TestWithParam<Case> {};

// No drive takes part: BotTakeCbw must hand the command on, then BotFinish gets the row's
// ready-made reply and fills in the answer that is checked.
TEST_P(BotCases, AnswerTheHostsExpectation) {
    const Case& k = GetParam();
    BotBridge bridge;
    // With no habit set the bridge answers nothing on its own account, so each row reaches the
    // drive.
    BotHabits habits = {};
    BotInit(&bridge, &habits);
    Bytes cbw = Cbw(k.cbw);
    BotCommand command;
    BotAnswer answer;
    ASSERT_EQ(BotTakeCbw(&bridge, cbw.data(), kBotCbwSize, &command, &answer), kBotToDrive);
    BotFinish(&bridge, &command, &k.reply, &answer);
    EXPECT_EQ(answer.dataLength, k.sent);
    if (k.sent > 0) {
        EXPECT_EQ(answer.data, kInquiry);
    }
    EXPECT_EQ(answer.stallIn, k.stallIn);
    EXPECT_EQ(answer.stallOut, k.stallOut);
    // Stops the row here, since the bytes of csw mean nothing without one.
    ASSERT_TRUE(answer.withCsw);
    EXPECT_EQ(Shown(answer.csw, kBotCswSize), k.csw);
}

// The generator puts the row's name in place of its index, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Sim, BotCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The eight bytes of a setup packet: request type, request, then value, index and length, each low
// byte first.
const char kReset[] = "21 FF 0000 0000 0000";

BotControlVerdict Control(BotBridge* bridge, const char* setup, uint8_t* reply) {
    Bytes s = Hex(setup);
    return BotControl(bridge, s.data(), reply);
}

// A CBW that is not valid or not meaningful stalls both pipes and has no
// CSW; so does every CBW after it until a reset.
TEST(SimBot, InvalidCbwWedgesUntilReset) {
    // Apart from the tag, each row spoils one thing in the good CBW below. The last has 11h = 17
    // as the command block's length, one more than the 16 bytes a CBW has room for.
    const struct {
        const char* name;
        Bytes bytes;
    } kInvalid[] = {
        {"30 bytes", [] { Bytes b = Cbw("55534243 01000000 00000000 00 00 06"); b.pop_back(); return b; }()},
        {"32 bytes", [] { Bytes b = Cbw("55534243 01000000 00000000 00 00 06"); b.push_back(0); return b; }()},
        {"signature", Cbw("55534244 01000000 00000000 00 00 06")},
        {"LUN 1", Cbw("55534243 01000000 00000000 00 01 06")},
        {"no command block", Cbw("55534243 01000000 00000000 00 00 00")},
        {"17 bytes of command block", Cbw("55534243 01000000 00000000 00 00 11")},
    };
    Bytes good = Cbw("55534243 02000000 00000000 00 00 06");
    for (const auto& k : kInvalid) {
        SCOPED_TRACE(k.name);
        BotBridge bridge;
        BotHabits habits = {};
        BotInit(&bridge, &habits);
        BotCommand command;
        BotAnswer answer;
        // The row's own size is passed, not kBotCbwSize, because in the first two rows the size is
        // what's wrong.
        EXPECT_EQ(BotTakeCbw(&bridge, k.bytes.data(), static_cast<uint32_t>(k.bytes.size()), &command,
                             &answer),
                  kBotInvalid);
        EXPECT_TRUE(answer.stallIn && answer.stallOut);
        EXPECT_FALSE(answer.withCsw);
        // The same CBW that is accepted after the reset is refused here, so the refusal comes from
        // the bridge's state and not from these bytes.
        EXPECT_EQ(BotTakeCbw(&bridge, good.data(), kBotCbwSize, &command, &answer), kBotInvalid);
        uint8_t reply = 0xAA;
        EXPECT_EQ(Control(&bridge, kReset, &reply), kBotControlDone);
        EXPECT_EQ(BotTakeCbw(&bridge, good.data(), kBotCbwSize, &command, &answer), kBotToDrive);
        // Tag 2 belongs to the good CBW; the spoiled ones carry 1, so nothing of them is left in
        // the command.
        EXPECT_EQ(command.tag, 2u);
    }
}

TEST(SimBot, ClassRequests) {
    const struct {
        const char* setup;
        BotControlVerdict verdict;
    } kRequests[] = {
        {"A1 FE 0000 0000 0100", kBotControlData},   // Get Max LUN
        {kReset, kBotControlDone},                   // Bulk-Only Mass Storage Reset
        {"A1 FE 0000 0000 0200", kBotControlStall},  // Get Max LUN of two bytes
        {"21 FF 0000 0000 0100", kBotControlStall},  // a reset with data
        {"21 FF 0100 0000 0000", kBotControlStall},  // a reset with a value
        {"A1 FC 0000 0000 0100", kBotControlStall},  // another class request
    };
    for (const auto& k : kRequests) {
        SCOPED_TRACE(k.setup);
        BotBridge bridge;
        BotHabits habits = {};
        BotInit(&bridge, &habits);
        // A filler other than the expected 0, so that the check below shows the bridge wrote the
        // byte.
        uint8_t reply = 0xAA;
        EXPECT_EQ(Control(&bridge, k.setup, &reply), k.verdict);
        if (k.verdict == kBotControlData) {
            // The highest LUN, not a count: 0 means one unit, in line with LUN 1 being refused in
            // a CBW.
            EXPECT_EQ(reply, 0);
        }
    }
}

// The bridge's habits: each answers some commands itself, the rest go to
// the drive.
TEST(SimBot, Habits) {
    const char* kProgramChange = "55534243 05000000 08000000 00 00 0C FB000000 00000000 08000000";
    const char* kRequestSense = "55534243 06000000 12000000 80 00 06 03000000 1200";
    // Announces 00040000, that is 400h = 1024 bytes: exactly the limit in the max-transfer rows,
    // and still let through.
    const char* kReadMicrocode = "55534243 07000000 00040000 80 00 0C E8000000 10000002 00000000";
    // Announces 430h = 1072 bytes, 48 over that limit.
    const char* kWriteMicrocode = "55534243 08000000 30040000 00 00 0C EA000000 10000004 30000000";
    const struct {
        const char* name;
        // In order: refuse vendor commands, hide the sense, and the longest transfer in bytes,
        // where 0 sets no limit.
        BotHabits habits;
        bool lastFailed;      // the command before this one failed at the drive
        const char* cbw;
        BotVerdict verdict;
        const char* data;     // what the bridge sends itself
        bool stallIn, stallOut;
        // Nothing moves in a refused command, so the residue is the whole announced length: 8 for
        // Program Change, 1024 (00 04 00 00) for Read Microcode. Too long a transfer ends in
        // status 02, a refused vendor command in 01.
        const char* csw;
    } kRows[] = {
        {"refuse-vendor: Program Change", {true, false, 0}, false, kProgramChange, kBotByBridge, "",
         false, true, "55 53 42 53 05 00 00 00 08 00 00 00 01"},
        {"refuse-vendor: Read Microcode", {true, false, 0}, false, kReadMicrocode, kBotByBridge, "", true,
         false, "55 53 42 53 07 00 00 00 00 04 00 00 01"},
        {"refuse-vendor: REQUEST SENSE goes on", {true, false, 0}, true, kRequestSense, kBotToDrive, "",
         false, false, ""},
        {"no-sense: REQUEST SENSE after a failure", {false, true, 0}, true, kRequestSense, kBotByBridge,
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", false, false,
         "55 53 42 53 06 00 00 00 00 00 00 00 00"},
        {"no-sense: REQUEST SENSE after a success", {false, true, 0}, false, kRequestSense, kBotToDrive, "",
         false, false, ""},
        {"max-transfer: a longer data-out", {false, false, 1024}, false, kWriteMicrocode, kBotByBridge, "",
         false, true, "55 53 42 53 08 00 00 00 30 04 00 00 02"},
        {"max-transfer: data-in of the limit", {false, false, 1024}, false, kReadMicrocode, kBotToDrive, "",
         false, false, ""},
        {"pass: Program Change", {false, false, 0}, false, kProgramChange, kBotToDrive, "", false, false,
         ""},
    };
    for (const auto& k : kRows) {
        SCOPED_TRACE(k.name);
        BotBridge bridge;
        BotInit(&bridge, &k.habits);
        BotCommand command;
        BotAnswer answer;
        // The bridge learns of a failure through BotFinish, so a TEST UNIT READY is first run to a
        // check condition on the same bridge.
        if (k.lastFailed) {
            Bytes tur = Cbw("55534243 01000000 00000000 00 00 06");
            ASSERT_EQ(BotTakeCbw(&bridge, tur.data(), kBotCbwSize, &command, &answer), kBotToDrive);
            SimReply failed = Reply(kSimScsiCheck, kSimNoData, 0);
            BotFinish(&bridge, &command, &failed, &answer);
        }
        Bytes cbw = Cbw(k.cbw);
        ASSERT_EQ(BotTakeCbw(&bridge, cbw.data(), kBotCbwSize, &command, &answer), k.verdict);
        // For a command that goes on to the drive, the answer would come from BotFinish, so these
        // rows end with the verdict.
        if (k.verdict != kBotByBridge) continue;
        EXPECT_EQ(Shown(answer.data, answer.dataLength), k.data);
        EXPECT_EQ(answer.stallIn, k.stallIn);
        EXPECT_EQ(answer.stallOut, k.stallOut);
        EXPECT_EQ(Shown(answer.csw, kBotCswSize), k.csw);
    }
}

// A vendor command the bridge refused: its sense 05/20/00 comes from the
// bridge to the next REQUEST SENSE only; the one after goes to the drive.
TEST(SimBot, RefusedCommandsSenseOnce) {
    BotBridge bridge;
    BotHabits habits = {true, false, 0};
    BotInit(&bridge, &habits);
    BotCommand command;
    BotAnswer answer;
    Bytes pc = Cbw("55534243 05000000 08000000 00 00 0C FB000000 00000000 08000000");
    Bytes sense = Cbw("55534243 06000000 12000000 80 00 06 03000000 1200");
    // No BotFinish follows: the bridge has completed this command itself and keeps the sense for
    // the next one.
    ASSERT_EQ(BotTakeCbw(&bridge, pc.data(), kBotCbwSize, &command, &answer), kBotByBridge);
    ASSERT_EQ(BotTakeCbw(&bridge, sense.data(), kBotCbwSize, &command, &answer), kBotByBridge);
    // Fixed-format sense of 18 bytes, the 12h the CBW asks for: key 05 in byte 2, 0A for the ten
    // bytes after byte 7, and code 20 in byte 12.
    EXPECT_EQ(Shown(answer.data, answer.dataLength),
              "70 00 05 00 00 00 00 0A 00 00 00 00 20 00 00 00 00 00");
    EXPECT_EQ(Shown(answer.csw, kBotCswSize), "55 53 42 53 06 00 00 00 00 00 00 00 00");
    // The same CBW again: handing out the sense has used it up, so the bridge no longer steps in.
    EXPECT_EQ(BotTakeCbw(&bridge, sense.data(), kBotCbwSize, &command, &answer), kBotToDrive);
}

}  // namespace
