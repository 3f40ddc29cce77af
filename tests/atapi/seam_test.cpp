// SPDX-License-Identifier: MIT
// The front end over a back end of the test's own: what every transport
// gets from ExecutePacket whatever moves the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "atapi/packet.h"
#include "atapi/internal.h"
#include "atapi/transport.h"
#include "tests/atapi/transport_fixture.h"

namespace {

// What the fake back end answers, one entry per run, and what it was asked.
struct Call {
    uint8_t opcode;
    bool hadOut, hadIn;
};
std::vector<PacketOutcome> answers;
std::vector<Call> calls;
Result openResult;
int opens;

Result FakeOpen(Drive*) {
    ++opens;
    return openResult;
}

void FakeRun(Drive* drive, const PacketRequest* request, PacketOutcome* outcome) {
    calls.push_back({request->packet[0], request->dataOut != nullptr, request->dataIn != nullptr});
    ASSERT_LT(calls.size(), answers.size() + 1) << "more commands than answers";
    *outcome = answers[calls.size() - 1];
    if (outcome->status == PacketStatus::kBreak) drive->run->userBreak = true;  // as a key does
    // Data in: the reply's bytes are the moved count, as far as they fit.
    if (outcome->phase == DataPhase::kIn && request->dataIn != nullptr) {
        DataBuffer* in = request->dataIn;
        in->length = outcome->moved < in->capacity ? outcome->moved : in->capacity;
        for (uint32_t i = 0; i < in->length; ++i) in->data[i] = static_cast<uint8_t>(0x70 + i);
    }
}

const PacketOps kFake = {"fake", FakeOpen, FakeRun, nullptr};
const PacketOps kFakeWithoutOpen = {"fake", nullptr, FakeRun, nullptr};

void UseBackEnd(const PacketOps* ops) { *scripted::TestDrive() = Drive{ops, nullptr, scripted::TestRun()}; }

PacketOutcome Answer(PacketStatus status, DataPhase phase = DataPhase::kNone, uint32_t moved = 0) {
    PacketOutcome o = {};
    o.status = status;
    o.phase = phase;
    o.phaseEnded = phase != DataPhase::kNone;
    o.moved = moved;
    return o;
}

PacketOutcome WithSense(PacketOutcome o, uint8_t key, uint8_t asc, uint8_t ascq) {
    o.senseLength = 18;
    o.sense[2] = key;
    o.sense[12] = asc;
    o.sense[13] = ascq;
    return o;
}

class Seam : public Transport {
protected:
    void SetUp() override {
        Transport::SetUp();
        answers.clear();
        calls.clear();
        openResult = Result::kDone;
        opens = 0;
        UseBackEnd(&kFake);
    }
    void TearDown() override {
        Transport::TearDown();
        scripted::StartTestRun();
    }
};

const uint8_t kRead[kPacketSize] = {0x28};

// A drive opened on the IDE registers carries their operations and its own
// register map; a dry run opens it without touching a port, and a drive
// closed is no drive.
TEST_F(Seam, AnIdeDriveCarriesItsRegistersAndItsRun) {
    RunContext run = {RunMode::kDryRun, false};
    IdePortMap ports = {};
    Drive drive = {};
    EXPECT_EQ(OpenIdeDrive(&ports, 0x1F0, 0, &run, &drive), Result::kDone);
    EXPECT_EQ(drive.ops, &kIdeOps);
    EXPECT_EQ(drive.self, &ports);
    EXPECT_EQ(drive.run, &run);
    EXPECT_EQ(ports.statusPort, 0x1F7);
    EXPECT_TRUE(scripted::Log().empty());
    EXPECT_TRUE(scripted::Grants().empty());
    CloseDrive(&drive);
    EXPECT_EQ(drive.ops, nullptr);
}

TEST_F(Seam, SenseThatCameWithTheCommandNeedsNoRequestSense) {
    answers = {WithSense(Answer(PacketStatus::kCheck), 0xF5, 0x24, 0x01)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), -1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Output(), "(SKey,ASC,ASCQ)=(05,24,01) ");
}

TEST_F(Seam, WithoutSenseTheFrontEndAsksThroughTheSameBackEnd) {
    // The command fails, its REQUEST SENSE fails, and that one's REQUEST
    // SENSE brings the data: two lines, the inner one first, no third sense.
    answers = {Answer(PacketStatus::kCheck), Answer(PacketStatus::kCheck),
               Answer(PacketStatus::kGood, DataPhase::kIn, 18)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), -1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].opcode, 0x03);
    EXPECT_TRUE(calls[1].hadIn && !calls[1].hadOut);
    EXPECT_EQ(calls[2].opcode, 0x03);
    // Reply bytes 0x70 + i: key 0x72 & 0x0F, ASC 0x7C, ASCQ 0x7D.
    EXPECT_EQ(Output(), "(SKey,ASC,ASCQ)=(02,7C,7D) (SKey,ASC,ASCQ)=(00,00,00) ");
}

TEST_F(Seam, DotsAndDataPhaseLinesFromTheCountsAfterTheTransfer) {
    scripted::TestRun()->mode = RunMode::kDebug;
    uint8_t storage[20000] = {};
    DataBuffer in = {sizeof storage, 0, storage};
    answers = {Answer(PacketStatus::kGood, DataPhase::kIn, 16384)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, &in), 1);
    const char dump[] =
        "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n28,00,00,00,00,00,00,00,00,00,00,00,\n";
    EXPECT_EQ(Output(), std::string(dump) + ".... R[E:4000,L:4000,A:4e20] ");

    StartOver();
    uint8_t bytes[6] = {};
    DataBuffer out = {6, 4, bytes};
    PacketOutcome sent = Answer(PacketStatus::kGood, DataPhase::kOut, 8);
    sent.errorRegister = 0x54;
    answers = {sent};
    calls.clear();
    EXPECT_EQ(scripted::Execute(1000, kRead, &out, nullptr), 2);
    EXPECT_EQ(Output(), std::string(dump) + " T[E:4,L:8,A:6]ER:54 \n TransData buffer over fllow\n\a");
}

TEST_F(Seam, FailureStopsAtTheBackEndsOwnMessages) {
    // A data phase cut short: dots for what moved, no data-phase line, and
    // a REQUEST SENSE when the back end calls it a check.
    uint8_t storage[8192];
    DataBuffer in = {sizeof storage, 0, storage};
    PacketOutcome cut = Answer(PacketStatus::kCheck, DataPhase::kIn, 8192);
    cut.phaseEnded = false;
    answers = {cut, Answer(PacketStatus::kFailed)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, &in), -1);
    EXPECT_EQ(Output(), "..(SKey,ASC,ASCQ)=(00,00,00) ");

    StartOver();
    calls.clear();
    answers = {Answer(PacketStatus::kFailed)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), -1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Output(), "");
}

TEST_F(Seam, OpenComesBeforeTheDumpAndADryRunCallsNothing) {
    scripted::TestRun()->mode = RunMode::kDebug;
    openResult = Result::kFailed;
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), -1);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Output(), "");  // no dump of a packet that never went

    StartOver();
    scripted::TestRun()->mode = RunMode::kDryRun;
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), 0);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(calls.empty());

    StartOver();
    scripted::TestRun()->mode = RunMode::kNormal;
    UseBackEnd(&kFakeWithoutOpen);
    answers = {Answer(PacketStatus::kGood)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Seam, AUserBreakEndsTheCommandWithNothingMorePrinted) {
    // In the data phase: the dots for what moved, no data-phase line, no
    // REQUEST SENSE; from then on no command reaches the back end.
    scripted::TestRun()->mode = RunMode::kDebug;
    uint8_t storage[8192];
    DataBuffer in = {sizeof storage, 0, storage};
    PacketOutcome broken = Answer(PacketStatus::kBreak, DataPhase::kIn, 4096);
    broken.phaseEnded = false;
    answers = {broken};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, &in), scripted::kBreakCode);
    const std::string dump =
        "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n28,00,00,00,00,00,00,00,00,00,00,00,\n";
    EXPECT_EQ(Output(), dump + ".");
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, &in), scripted::kBreakCode);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(opens, 1);

    // While the drive is asked for its sense data: no sense line either.
    StartOver();  // the break forgotten, as at the start of a run
    scripted::TestRun()->mode = RunMode::kNormal;
    calls.clear();
    answers = {Answer(PacketStatus::kCheck), Answer(PacketStatus::kBreak)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), scripted::kBreakCode);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(Output(), "");

    StartOver();
    calls.clear();
    openResult = Result::kBreak;  // a key while the drive was busy
    answers = {Answer(PacketStatus::kGood)};
    EXPECT_EQ(scripted::Execute(1000, kRead, nullptr, nullptr), scripted::kBreakCode);
    EXPECT_TRUE(calls.empty());
}

TEST(Progress, OnceAtTheEndPrintsWhatWordByWordPrints) {
    for (uint32_t total : {0u, 4094u, 4096u, 8190u, 12288u, 70000u}) {
        scripted::StartCapture();
        Progress live = {0};
        for (uint32_t moved = 2; moved <= total; moved += 2) ShowProgress(&live, moved);
        ShowProgress(&live, total);
        std::string wordByWord = scripted::StopCapture();
        scripted::StartCapture();
        Progress atEnd = {0};
        ShowProgress(&atEnd, total);
        EXPECT_EQ(scripted::StopCapture(), wordByWord) << total;
        EXPECT_EQ(wordByWord, std::string(total / 4096, '.')) << total;
    }
}

}  // namespace
