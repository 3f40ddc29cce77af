// SPDX-License-Identifier: MIT
// PIO data phases: blocks, byte counts, limits, dots and the end-of-phase
// lines.
#include <gtest/gtest.h>

#include <vector>

#include "atapi/internal.h"
#include "tests/atapi/transport_fixture.h"

using scripted::Access;
using scripted::Op;

namespace {

// The words count up from 0x0100 across all the blocks, so a lost, repeated or swapped word
// changes the stored bytes. The end status must have DRQ clear, or the phase would go on to
// another block.
void ScriptPhase(const std::vector<uint16_t>& blocks, uint8_t endStatus = 0x50) {
    uint16_t word = 0x0100;
    for (uint16_t bytes : blocks) {
        ScriptBlock(bytes, word);
        // An odd count takes a whole word for its last byte: blocks of 4, 0, 5 and 3 bytes start
        // at words 0x0100, 0x0102, 0x0102 and 0x0105.
        word = static_cast<uint16_t>(word + (bytes + 1) / 2);
    }
    scripted::Queue8(kStatus, {endStatus});
}

std::vector<uint16_t> SentWords() {
    std::vector<uint16_t> words;
    for (const Access& a : scripted::Log())
        if (a.op == Op::Write16 && a.port == kData) words.push_back(a.value);
    return words;
}

TEST_F(Transport, DrqClearAtOnceEndsThePhase) {
    for (uint8_t status : {0x50, 0x51}) {
        StartOver();
        scripted::Queue8(kStatus, {status});
        uint8_t storage[4] = {};
        // The 3 is a leftover length. Receiving has to reset it to 0 even when no block comes,
        // while sending below must leave the caller's length alone.
        DataBuffer in = {4, 3, storage};
        // The CHECK bit of the final status is the result: 0x50 gives 0, 0x51 gives 1.
        EXPECT_EQ(scripted::Code(ReceiveData(scripted::TestDrive(), &in)), status & 1);
        EXPECT_EQ(in.length, 0u);
        DataBuffer out = {4, 4, storage};
        EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &out)), status & 1);
        EXPECT_EQ(out.length, 4u);
        EXPECT_EQ(scripted::Log().size(), 2u);  // one Status read each
        EXPECT_EQ(Output(), "");
    }
}

// Several blocks in one phase, either way: a block of count 0 with DRQ
// still set moves nothing and a new one begins; odd counts move their last
// byte in one last word; Byte Count High is read before Low, right after
// the Status read, in every block.
class SeveralBlocks : public Transport, public ::testing::WithParamInterface<bool> {};

TEST_P(SeveralBlocks, MoveInOrder) {
    bool in = GetParam();
    // 12 bytes by count, but 5 and 3 are rounded up to whole words: 2 + 0 + 3 + 2 = 7 words, 14
    // bytes. That is the length expected after receiving, and the length given for sending so that
    // no over-length line appears.
    ScriptPhase({4, 0, 5, 3});
    std::vector<uint8_t> storage(20, 0xEE);
    for (int i = 0; !in && i < 16; ++i) storage[i] = static_cast<uint8_t>(0x10 + i);
    DataBuffer buffer = {20, in ? 0u : 14u, storage.data()};
    EXPECT_EQ(in ? scripted::Code(ReceiveData(scripted::TestDrive(), &buffer)) : scripted::Code(TransmitData(scripted::TestDrive(), &buffer)), 0);
    EXPECT_EQ(buffer.length, 14u);
    if (in) {
        // The words 0x0100 to 0x0106, low byte first. The 0xEE behind them shows that nothing is
        // stored past byte 13.
        std::vector<uint8_t> expected = {0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03, 0x01,
                                         0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0xEE};
        EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 15), expected);
        EXPECT_EQ(scripted::Count(Op::Read16, kData), 7u);
    } else {
        EXPECT_EQ(SentWords(), (std::vector<uint16_t>{0x1110, 0x1312, 0x1514, 0x1716, 0x1918,
                                                      0x1B1A, 0x1D1C}));
    }
    // The order of the register reads is checked on the log, since the data would come out the
    // same if the count bytes were read the other way round.
    const std::vector<Access>& log = scripted::Log();
    size_t blocks = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].port != kCountHigh) continue;
        ++blocks;
        ASSERT_LT(i + 1, log.size());
        EXPECT_EQ(log[i + 1].port, kCountLow);
        EXPECT_EQ(log[i - 1].port, kStatus);
    }
    EXPECT_EQ(blocks, 4u);
    EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(Directions, SeveralBlocks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Receive" : "Transmit");
                         });

// The device must be read to the end of its block even when the buffer is full, or DRQ would stay
// set: 60 words are read and 50 stored.
TEST_F(Transport, ReceiveBeyondCapacityIsReadAndDropped) {
    scripted::TestRun()->mode = RunMode::kDebug;
    ScriptPhase({120});
    std::vector<uint8_t> storage(100);
    DataBuffer in = {100, 0, storage.data()};
    EXPECT_EQ(scripted::Code(ReceiveData(scripted::TestDrive(), &in)), 0);
    EXPECT_EQ(in.length, 100u);
    EXPECT_EQ(scripted::Count(Op::Read16, kData), 60u);
    EXPECT_EQ(storage[98], 49);  // word 49 is the last one stored
    // The figures are hex: 64 is the 100 bytes stored and the capacity, 78 the 120 the device
    // sent.
    EXPECT_EQ(Output(), " R[E:64,L:78,A:64] ");
}

TEST_F(Transport, ReceiveIntoOddCapacityStaysInsideTheStorage) {
    ScriptPhase({8});
    std::vector<uint8_t> storage(5);  // exactly 5 bytes on the heap
    DataBuffer in = {5, 0, storage.data()};
    EXPECT_EQ(scripted::Code(ReceiveData(scripted::TestDrive(), &in)), 0);
    EXPECT_EQ(in.length, 5u);
    // The third word, 0x0102, is split: its low byte fills the last place and its high byte has to
    // be dropped, as there is no sixth byte to hold it.
    EXPECT_EQ(storage[4], 0x02);
    EXPECT_EQ(scripted::Count(Op::Read16, kData), 4u);
}

struct OutCase {
    const char* name;
    std::vector<uint16_t> blocks;
    // The bytes the caller has put in the buffer, which may be fewer than its capacity of 6.
    // overflow is set where the device asks for more than this length.
    uint32_t length;
    std::vector<uint16_t> words;
    bool overflow;
};

class TransmitLength : public Transport, public ::testing::WithParamInterface<OutCase> {};

TEST_P(TransmitLength, OverflowIsReportedAfterThePhase) {
    const OutCase& c = GetParam();
    ScriptPhase(c.blocks, 0x50);
    std::vector<uint8_t> storage = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};  // capacity 6
    DataBuffer out = {6, c.length, storage.data()};
    // Asking for too much is only reported, not an error: the result still comes from the end
    // status, here 0.
    EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &out)), 0);
    EXPECT_EQ(SentWords(), c.words);
    EXPECT_EQ(Output(), c.overflow ? "\n TransData buffer over fllow\n\a" : "");
}

// Between length and capacity the storage itself is sent: with length 4, TwoMore still gets 0x0605
// as its third word. Ten bytes from a full buffer of 6 give three words of data and two of zeros.
INSTANTIATE_TEST_SUITE_P(
    Requests, TransmitLength,
    ::testing::Values(
        OutCase{"Exactly", {4}, 4, {0x0201, 0x0403}, false},
        OutCase{"Fewer", {2}, 4, {0x0201}, false},
        OutCase{"TwoMore", {2, 4}, 4, {0x0201, 0x0403, 0x0605}, true},
        // Past capacity the device gets zeros, never bytes beyond the storage.
        OutCase{"BeyondCapacity", {10}, 6, {0x0201, 0x0403, 0x0605, 0x0000, 0x0000}, true},
        OutCase{"OddBeyondLength", {5}, 4, {0x0201, 0x0403, 0x0605}, true}),
    [](const ::testing::TestParamInfo<OutCase>& param) { return param.param.name; });

TEST_F(Transport, TransmitDebugLineReadsTheErrorRegister) {
    scripted::TestRun()->mode = RunMode::kDebug;
    ScriptPhase({8}, 0x51);
    scripted::Queue8(kError, {0x54});
    std::vector<uint8_t> storage(6);
    DataBuffer out = {6, 6, storage.data()};
    // The 1 comes from CHECK in the end status 0x51, not from the two bytes asked for beyond the
    // buffer. The Error register is read once the phase is over, as the last access of all.
    EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &out)), 1);
    EXPECT_EQ(Output(), " T[E:6,L:8,A:6]ER:54 \n TransData buffer over fllow\n\a");
    EXPECT_EQ(scripted::Log().back(), (Access{Op::Read8, kError, 0x54}));

    StartOver();
    // StartOver leaves the run mode as it was, so it is set back by hand; the same buffer, still 6
    // bytes long, is then sent without an Error read.
    scripted::TestRun()->mode = RunMode::kNormal;
    ScriptPhase({6});
    EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &out)), 0);
    EXPECT_EQ(scripted::Count(Op::Read8, kError), 0u);
    EXPECT_EQ(Output(), "");
}

struct DotsCase {
    std::vector<uint16_t> blocks;
    const char* dots;
};

class ProgressDots : public Transport,
                     public ::testing::WithParamInterface<std::tuple<bool, DotsCase>> {};

TEST_P(ProgressDots, FollowTheBytesMovedNotTheBlocks) {
    bool in = std::get<0>(GetParam());
    const DotsCase& c = std::get<1>(GetParam());
    ScriptPhase(c.blocks);
    std::vector<uint8_t> storage(16384);
    // Length equals capacity so that sending the largest phase, 16384 bytes, adds no over-length
    // line to the dots; receiving starts its own count.
    DataBuffer buffer = {16384, 16384, storage.data()};
    EXPECT_EQ(in ? scripted::Code(ReceiveData(scripted::TestDrive(), &buffer)) : scripted::Code(TransmitData(scripted::TestDrive(), &buffer)), 0);
    EXPECT_EQ(Output(), c.dots);
}

// One dot for every full 4096 bytes: 2352 three times and 1136 make 8192, two dots from four
// blocks, while 16384 in a single block gives four. 4094 stays just short of the first.
INSTANTIATE_TEST_SUITE_P(
    Phases, ProgressDots,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(DotsCase{{2352, 2352, 2352, 1136}, ".."},
                                         DotsCase{{4094}, ""}, DotsCase{{1072}, ""},
                                         DotsCase{{4096}, "."}, DotsCase{{2048, 2048}, "."},
                                         DotsCase{{1, 4095, 4096}, ".."},
                                         DotsCase{{16384}, "...."})),
    [](const ::testing::TestParamInfo<std::tuple<bool, DotsCase>>& param) {
        std::string name = std::get<0>(param.param) ? "In" : "Out";
        for (uint16_t bytes : std::get<1>(param.param).blocks) name += "_" + std::to_string(bytes);
        return name;
    });

TEST_F(Transport, ProgressCountRestartsEveryPhase) {
    std::vector<uint8_t> storage(2048);
    DataBuffer buffer = {2048, 2048, storage.data()};
    // Two phases of 2048 would reach 4096 together, so a count carried over from the first would
    // print a dot in the second.
    ScriptPhase({2048});
    ScriptPhase({2048});
    EXPECT_EQ(scripted::Code(ReceiveData(scripted::TestDrive(), &buffer)), 0);
    EXPECT_EQ(scripted::Code(ReceiveData(scripted::TestDrive(), &buffer)), 0);
    ScriptPhase({2048});
    ScriptPhase({2048});
    EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &buffer)), 0);
    EXPECT_EQ(scripted::Code(TransmitData(scripted::TestDrive(), &buffer)), 0);
    EXPECT_EQ(Output(), "");
}

}  // namespace

namespace {

struct StuckCase {
    const char* name;
    bool in;
    // 0 keeps DRQ set without moving anything; 2048 moves data for ever and prints a dot every
    // second block.
    uint16_t blockBytes;  // every block the stuck drive offers
    uint32_t limit;
};

class StuckInDrq : public Transport, public ::testing::WithParamInterface<StuckCase> {};

// A drive that never leaves DRQ, with empty blocks or with data that never
// ends, and is never busy: the phase ends as a time-out once it has run
// longer than the block limit outside busy waits, instead of for ever.
TEST_P(StuckInDrq, EndsAsATimeOut) {
    const StuckCase& c = GetParam();
    // The clock wraps to zero after 100 readings, long before either limit, so the elapsed time
    // has to be worked out across the wrap.
    scripted::SetClock(scripted::Ticks(23, 59, 59, 0), 1);  // across midnight too
    // Each register gets one value, which answers all further reads, so every block looks like the
    // first.
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kCountHigh, {static_cast<uint8_t>(c.blockBytes >> 8)});
    scripted::Queue8(kCountLow, {static_cast<uint8_t>(c.blockBytes)});
    uint8_t storage[8] = {};
    DataBuffer buffer = {8, 8, storage};
    EXPECT_EQ(c.in ? scripted::Code(ReceiveData(scripted::TestDrive(), &buffer)) : scripted::Code(TransmitData(scripted::TestDrive(), &buffer)), 1);
    // one clock reading per block: the phase ran just past its limit
    EXPECT_EQ(scripted::ClockReadings(), c.limit + 2);
    std::string out = Output();
    const std::string timeout = c.in ? "ReciveData timeout\n\n" : "TransData timeout\n\n";
    ASSERT_GE(out.size(), timeout.size());
    EXPECT_EQ(out.substr(out.size() - timeout.size()), timeout);
    // Nothing but dots may stand before the time-out line. So a send far beyond the 8 bytes in the
    // buffer does not also report its over-length when it ends this way.
    EXPECT_EQ(out.find_first_not_of('.'), out.size() - timeout.size());
}

// The limits are in ticks: 10 seconds for receiving and 20 for sending, whether or not the blocks
// carry data.
INSTANTIATE_TEST_SUITE_P(
    Limits, StuckInDrq,
    ::testing::Values(StuckCase{"ReceiveEmptyBlocks", true, 0, 1000},
                      StuckCase{"ReceiveEndlessData", true, 2048, 1000},
                      StuckCase{"TransmitEmptyBlocks", false, 0, 2000},
                      StuckCase{"TransmitEndlessData", false, 2048, 2000}),
    [](const ::testing::TestParamInfo<StuckCase>& param) { return std::string(param.param.name); });

}  // namespace
