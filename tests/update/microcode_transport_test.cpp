// SPDX-License-Identifier: MIT
// The microcode commands against the scripted device: the key Program
// Change sends, the chunking at the end of the range, the block header of
// every chunk, and what a short read reply does to the read-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/atapi/transport_fixture.h"
#include "update/microcode.h"

using scripted::Access;
using scripted::Op;

namespace {

// One command with a single DRQ block of `bytes`, data-in or data-out;
// data-in words are the little-endian pairs of `reply`.
void ScriptCommand(bool deviceToHost, uint16_t bytes, const std::vector<uint8_t>& reply = {}) {
    scripted::Queue8(kStatus, {0x50, 0x58, 0x58});  // free, packet asked for, data phase
    scripted::Queue8(kReason, {static_cast<uint8_t>(deviceToHost ? 0x02 : 0x00)});
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kCountHigh, {static_cast<uint8_t>(bytes >> 8)});
    scripted::Queue8(kCountLow, {static_cast<uint8_t>(bytes)});
    for (size_t i = 0; deviceToHost && i < bytes; i += 2)
        scripted::Queue16(kData, static_cast<uint16_t>(reply[i] | reply[i + 1] << 8));
    scripted::Queue8(kStatus, {0x50});
}

// The bytes of every Data register write, in order: packets and data.
std::vector<uint8_t> SentBytes() {
    std::vector<uint8_t> bytes;
    for (const Access& a : scripted::Log()) {
        if (a.op != Op::Write16 || a.port != kData) continue;
        bytes.push_back(static_cast<uint8_t>(a.value));
        bytes.push_back(static_cast<uint8_t>(a.value >> 8));
    }
    return bytes;
}

// The key goes as written here, not as the program's own constant says: a
// wrong constant would be accepted by a drive that took its key from it.
TEST_F(Transport, ProgramChangeSendsTheVendorKey) {
    ScriptCommand(false, 8);
    const UpdateParameters parameters = {0x1000, 0, 0, 0, nullptr, nullptr};
    EXPECT_EQ(ProgramChangeCommand(scripted::TestDrive(), &parameters), Result::kDone);
    EXPECT_EQ(Output(), "ProgramChangeCommand success\n");
    const std::vector<uint8_t> packet = {0xFB, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    std::vector<uint8_t> expected = packet;
    for (char c : std::string("OPXMEDIA")) expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(SentBytes(), expected);
}

// A key while the drive works: the command says nothing more (no time, no
// "Error"), and the result tells the caller to end the run.
TEST_F(Transport, AUserBreakEndsTheCommandLine) {
    scripted::SetClock(0, 1);
    scripted::Queue8(kStatus, {0x50, 0x58, 0x80});  // free, packet asked for, then busy
    scripted::PressKeys(1, 20);
    std::vector<uint8_t> image(0x1400), transfer(1072);
    DataBuffer imageBuffer = {0x1400, 0x1400, image.data()};
    DataBuffer transferBuffer = {1072, 48, transfer.data()};
    const UpdateParameters parameters = {0x1000, 0, 0, 0, nullptr, nullptr};
    EXPECT_EQ(WriteMicrocodeCommand(scripted::TestDrive(), &transferBuffer, &imageBuffer, &parameters),
              Result::kBreak);
    EXPECT_EQ(Output(), "WriteMicrocodeCommand ");
    EXPECT_EQ(scripted::KeysLeft(), 0);
    EXPECT_TRUE(scripted::TestRun()->userBreak);
}

TEST_F(Transport, WriteEndsWithAShorterChunk) {
    // 0x1000 + 1024 + 100: one full chunk, then one of 100 bytes.
    const uint32_t capacity = 0x1464;
    std::vector<uint8_t> image(capacity);
    for (uint32_t i = 0; i < capacity; ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    DataBuffer imageBuffer = {capacity, capacity, image.data()};
    std::vector<uint8_t> transfer(1072, 0);
    for (int i = 0; i < 48; ++i) transfer[i] = static_cast<uint8_t>(0xC0 + i);
    DataBuffer transferBuffer = {1072, 48, transfer.data()};
    ScriptCommand(false, 1072);
    ScriptCommand(false, 148);

    const UpdateParameters parameters = {0x1000, 9, 0x41, 0, nullptr, nullptr};
    EXPECT_EQ(WriteMicrocodeCommand(scripted::TestDrive(), &transferBuffer, &imageBuffer, &parameters),
              Result::kDone);
    EXPECT_EQ(Output(), "WriteMicrocodeCommand 0.00s success\n");
    EXPECT_EQ(transferBuffer.length, 148u);

    std::vector<uint8_t> sent = SentBytes();
    ASSERT_EQ(sent.size(), 12u + 1072 + 12 + 148);
    struct { size_t at; uint32_t address, chunk; } packets[] = {{0, 0x1000, 1024},
                                                               {12 + 1072, 0x1400, 100}};
    for (const auto& p : packets) {
        const uint8_t* packet = sent.data() + p.at;
        uint32_t total = p.chunk + 48;
        std::vector<uint8_t> expected = {0xEA, 0x20, 0, static_cast<uint8_t>(p.address >> 16),
                                         static_cast<uint8_t>(p.address >> 8),
                                         static_cast<uint8_t>(p.address), 0,
                                         static_cast<uint8_t>(total >> 8),
                                         static_cast<uint8_t>(total), 0, 0, 0x41};
        EXPECT_EQ(std::vector<uint8_t>(packet, packet + 12), expected) << std::hex << p.address;
        // The block header: bytes 0-31 and 40-47 as the header file built
        // them, 32-39 the chunk's address and its length without the header.
        const uint8_t* block = packet + 12;
        for (int i = 0; i < 48; ++i) {
            uint8_t want = static_cast<uint8_t>(0xC0 + i);
            if (i == 32 || i == 36 || i == 37) want = 0;
            if (i >= 33 && i <= 35) want = packet[3 + i - 33];
            if (i == 38) want = static_cast<uint8_t>(p.chunk >> 8);
            if (i == 39) want = static_cast<uint8_t>(p.chunk);
            EXPECT_EQ(block[i], want) << "header byte " << i << " of chunk " << std::hex << p.address;
        }
        EXPECT_EQ(std::vector<uint8_t>(block + 48, block + total),
                  std::vector<uint8_t>(image.begin() + p.address, image.begin() + p.address + p.chunk));
    }
}

// A Read reply of any size: the chunk is copied from byte 48 of the transfer
// buffer whatever arrived, and the read-back length grows by the reply's
// size less 48, in unsigned arithmetic.
TEST_F(Transport, ReadCopiesFromByte48AndCountsTheReplyLess48) {
    struct { uint16_t reply; uint32_t length; } cases[] = {
        {1072, 0x400}, {1000, 0x3B8}, {32, 0xFFFFFFF0},
    };
    for (const auto& c : cases) {
        StartOver();
        std::vector<uint8_t> reply(c.reply);
        for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7 + 1);
        ScriptCommand(true, c.reply, reply);
        std::vector<uint8_t> transfer(1072, 0xA5);  // what an earlier chunk left
        DataBuffer transferBuffer = {1072, 1072, transfer.data()};
        std::vector<uint8_t> readBack(0x1400, 0);
        DataBuffer readBackBuffer = {0x1400, 0x77, readBack.data()};

        const UpdateParameters parameters = {0x1000, 0, 0, 0, nullptr, nullptr};
        EXPECT_EQ(ReadMicrocodeCommand(scripted::TestDrive(), &transferBuffer, &readBackBuffer, &parameters),
                  Result::kDone);
        EXPECT_EQ(Output(), "ReadMicrocodeCommand 0.00s success\n") << c.reply;
        EXPECT_EQ(transferBuffer.length, c.reply);
        EXPECT_EQ(readBackBuffer.length, c.length) << c.reply;
        EXPECT_EQ(std::vector<uint8_t>(readBack.begin() + 0x1000, readBack.end()),
                  std::vector<uint8_t>(transfer.begin() + 48, transfer.end()))
            << c.reply;
        EXPECT_EQ(readBack[0xFFF], 0) << "below the start address";
        if (c.reply > 48) {
            EXPECT_EQ(readBack[0x1000], reply[48]) << c.reply;
        }
    }
}

}  // namespace
