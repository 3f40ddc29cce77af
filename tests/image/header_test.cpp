// SPDX-License-Identifier: MIT
#include "image/header.h"

#include <gtest/gtest.h>

#include <string>

#include "image/databuffer.h"
#include "tests/support/run.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// One run of ReadHeaderFile as the tests compare it. The buffer is freed before a test sees this,
// so its length and first 48 bytes are copied out; path is kept because the expected messages
// quote it.
struct Read {
    int result;
    std::string out;
    uint32_t length;
    std::string block;  // bytes 0..47
    std::string path;
};

Read ReadHeader(const std::string& text) {
    TempDir dir;
    Read r;
    r.path = dir / "HEADER.TXT";
    WriteFileBytes(r.path, text);
    DataBuffer* t = AllocBuffer(0x430);
    // The fill is neither a blank, a zero nor 0x1A, so any of the 48 bytes that the reader leaves
    // unset shows up as 0xAB in the block.
    for (uint32_t i = 0; i < t->capacity; ++i) t->data[i] = 0xAB;
    // A successful read must turn this into 48; a refused file must leave it at 7.
    t->length = 7;
    CaptureStdout();
    r.result = ReadHeaderFile(r.path.c_str(), t);
    r.out = GetCapturedStdout();
    r.length = t->length;
    r.block.assign(reinterpret_cast<char*>(t->data), 48);
    FreeBuffer(t);
    return r;
}

// The block for four short texts: padded fields, 0x1A, sixteen zeros.
std::string Block(const std::string& vendor, const std::string& product,
                  const std::string& revision, const std::string& line4) {
    std::string b(48, '\0');
    // Blanks cover bytes 0 to 30, and bytes 32 to 47 stay zero. The texts go in from left to
    // right, so one that is too long for its field survives only where the next does not cover it:
    // with ABCDEFGHIJ and P, byte 8 is P and byte 9 is still J.
    b.replace(0, 31, std::string(31, ' '));
    b.replace(0, vendor.size(), vendor);
    b.replace(8, product.size(), product);
    b.replace(24, revision.size(), revision);
    b.replace(28, line4.size(), line4);
    b[31] = 0x1A;
    return b;
}

}  // namespace

TEST(HeaderFile, FourLinesMakeTheBlock) {
    const std::string sample = Block("OPXMEDIA", "DVD-ROM OPX4DISC", "1.10", "A01");
    struct Case {
        const char* name;
        std::string text;
        std::string block;
    } cases[] = {
        {"LF ends", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n", sample},
        {"CR LF ends", "OPXMEDIA\r\nDVD-ROM OPX4DISC\r\n1.10\r\nA01\r\n", sample},
        {"last line without LF", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01", sample},
        {"Ctrl-Z after line 4", std::string("OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n\x1A" "more\n\n"), sample},
        {"empty line 2", "V\n\nR\nX\n", Block("V", "", "R", "X")},
        {"line 3 of three", "V\nP\n1.1\nX\n", Block("V", "P", "1.1", "X")},
        {"line 4 of four", "V\nP\nR\nABCD\n", Block("V", "P", "R", "ABC")},
        {"line 1 of ten, short line 2", "ABCDEFGHIJ\nP\nR\nX\n", Block("ABCDEFGHIJ", "P", "R", "X")},
        {"line 1 of ten, long line 2", "ABCDEFGHIJ\nPQ\nR\nX\n", Block("ABCDEFGHPQ", "", "R", "X")},
        {"text stops at NUL", std::string("AB\0CD\nP\nR\nX\n", 12), Block("AB", "P", "R", "X")},
        {"blanks kept", " V \nP\nR\nX\n", Block(" V ", "P", "R", "X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = ReadHeader(c.text);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.length, 48u);
        EXPECT_EQ(r.block, c.block);
    }
}

TEST(HeaderFile, LongLinesRunOnIntoLaterBytes) {
    // Line 1 of 45 characters reaches bytes 40..44; lines 2 to 4 overwrite
    // what their own texts cover, byte 31 is 0x1A.
    std::string line1(45, 'v');
    Read r = ReadHeader(line1 + "\nP\nR\nX\n");
    ASSERT_EQ(r.result, 0);
    std::string expected(48, '\0');
    expected.replace(0, 45, line1);
    expected[8] = 'P';
    expected[24] = 'R';
    expected[28] = 'X';
    expected[31] = 0x1A;
    EXPECT_EQ(r.block, expected);
}

TEST(HeaderFile, LineCountOtherThanFourIsIllegal) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"three lines", "V\nP\nR\n"},
        {"empty file", ""},
        {"fifth line empty", "V\nP\nR\nX\n\n"},
        {"five lines", "V\nP\nR\nX\nY\n"},
        {"CR LF, five lines", "V\r\nP\r\nR\r\nX\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = ReadHeader(c.text);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.out, "illegal header file " + r.path + "\n");
        EXPECT_EQ(r.length, 7u);
    }
    // A line over 511 characters is two lines.
    Read r = ReadHeader("V\nP\nR\n" + std::string(520, 'x') + "\n");
    // The 520 characters split into 511 and 9, which with the three short lines makes five.
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "illegal header file " + r.path + "\n");
}

TEST(HeaderFile, MissingFileLeavesTheBufferAlone) {
    TempDir dir;
    std::string path = dir / "NONE.TXT";
    DataBuffer* t = AllocBuffer(0x430);
    for (uint32_t i = 0; i < t->capacity; ++i) t->data[i] = 0xAB;
    CaptureStdout();
    EXPECT_EQ(ReadHeaderFile(path.c_str(), t), 1);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
    // With no line read, not even the blank padding may reach the block.
    for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(t->data[i], 0xAB) << i;
    FreeBuffer(t);
}

TEST(HeaderFile, Line4Of510CharactersStaysInTheTransferBuffer) {
    std::string line4(510, 'z');
    TempDir dir;
    std::string path = dir / "H.TXT";
    WriteFileBytes(path, "V\nP\nR\n" + line4 + "\n");
    DataBuffer* t = AllocBuffer(0x430);
    CaptureStdout();
    EXPECT_EQ(ReadHeaderFile(path.c_str(), t), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    // Byte 30 keeps the text while byte 31 does not: the 0x1A goes in over the fourth character.
    EXPECT_EQ(t->data[30], 'z');
    EXPECT_EQ(t->data[31], 0x1A);
    EXPECT_EQ(t->data[28 + 509], 'z');
    FreeBuffer(t);
}
