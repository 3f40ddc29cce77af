// SPDX-License-Identifier: MIT
#include "image/srecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/databuffer.h"
#include "image/hex.h"
#include "tests/support/run.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const char kHeader[] = "S00E00004F50583444495343204657E6\n";

struct Loaded {
    ImageFileKind kind;
    std::string out;
    uint32_t length;
    std::vector<uint8_t> image;
};

// What LoadImageFile read the file as; its result says the same.
ImageFileKind KindOf(const char* path, DataBuffer* b) {
    ImageFileKind kind = ImageFileKind::kBinary;
    Result result = LoadImageFile(path, b, &kind);
    EXPECT_EQ(result == Result::kDone, kind != ImageFileKind::kNone);
    return kind;
}

// Loads text as a file into a 0xFF-filled buffer of the given capacity.
Loaded Load(const std::string& text, uint32_t capacity = 0x21000) {
    TempDir dir;
    std::string path = dir / "FW.MOT";
    WriteFileBytes(path, text);
    DataBuffer* b = AllocBuffer(capacity);
    FillBuffer(b);
    CaptureStdout();
    Loaded r;
    r.kind = KindOf(path.c_str(), b);
    r.out = GetCapturedStdout();
    r.length = b->length;
    r.image.assign(b->data, b->data + capacity);
    FreeBuffer(b);
    return r;
}

}  // namespace

TEST(SRecord, HexByte) {
    EXPECT_EQ(HexByte("7f"), 0x7F);
    EXPECT_EQ(HexByte("G1"), 0x01);
    EXPECT_EQ(HexByte("FF"), 0xFF);
    EXPECT_EQ(HexByte("\x80" "A"), 0x0A);
}

TEST(SRecord, OnlyAnS00E0000FirstLineMakesAnSRecordFile) {
    struct Case {
        const char* text;
        int isSRecord;
    } cases[] = {
        {"S00E0000414243\n", 1},
        {"S00E0000", 1},                   // no LF: still the first line
        {"S00E0000414243\r\nS1", 1},       // CR dropped
        {"S0060000414243\n", 0},           // another header size
        {"s00e0000414243\n", 0},           // lower case
        {"S1130000000102030405060708090A0B0C0D0E0FE4\n", 0},  // no S0 line
        {"S00E000\n", 0},                  // short line
        {"", 0},                           // empty file
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir / "F.MOT";
        WriteFileBytes(path, c.text);
        EXPECT_EQ(IsSRecordFile(path.c_str()), c.isSRecord);
    }
    EXPECT_EQ(IsSRecordFile((dir / "MISSING.MOT").c_str()), 0);
}

TEST(SRecord, OtherFilesLoadAsBinaryImages) {
    for (const char* text : {"S0060000414243\n", "s00e0000\n", "S1050010AABB7F\n"}) {
        SCOPED_TRACE(text);
        Loaded r = Load(text);
        EXPECT_EQ(r.kind, ImageFileKind::kBinary);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.length, std::string(text).size());
        EXPECT_EQ(r.image[0], static_cast<uint8_t>(text[0]));
    }
}

TEST(SRecord, DataRecordsLandAtTheirAddresses) {
    // S1 with 2 address bytes, S2 count 0x14 = 16 bytes, S3 count 0x15 = 16
    // bytes above 0xFFFF; wrong checksums pass; S0, S7 to S9 are skipped and
    // records after S9 still count.
    std::string text = std::string(kHeader) +
                       "S1050010AABB00\r\n"
                       "S21401FF00000102030405060708090A0B0C0D0E0F00\n"
                       "S315000200100F0E0D0C0B0A09080706050403020100FF\n"
                       "S0030000FC\n"
                       "S9030000FC\n"
                       "S804000000FB\n"
                       "S70500000000FA\n"
                       "S1040020CC00\n";
    Loaded r = Load(text);
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.length, 0x21000u);
    EXPECT_EQ(r.image[0x10], 0xAA);
    EXPECT_EQ(r.image[0x11], 0xBB);
    EXPECT_EQ(r.image[0x12], 0xFF);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(r.image[0x1FF00 + k], k);
        EXPECT_EQ(r.image[0x20010 + k], 15 - k);
    }
    EXPECT_EQ(r.image[0x1FF10], 0xFF);
    EXPECT_EQ(r.image[0x20020], 0xFF);
    EXPECT_EQ(r.image[0x20], 0xCC);
    EXPECT_EQ(r.image[0x0], 0xFF);
}

TEST(SRecord, NonHexDigitsAreZeroNibbles) {
    Loaded r = Load(std::string(kHeader) + "S1050100G1z\xE9" "00\n");
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(r.image[0x100], 0x01);
    EXPECT_EQ(r.image[0x101], 0x00);
}

// Data records whose digits are every byte value a line can hold, each at
// every place of a record's 16 data bytes: each character is read as
// HexDigit reads it, wherever it stands.
TEST(SRecord, EveryCharacterAtEveryPlaceOfTheData) {
    std::string chars;
    for (int c = 0; c < 256; ++c)
        if (c != '\n' && c != '\r' && c != 0x1A) chars += static_cast<char>(c);
    const size_t lines = chars.size();
    std::string text = kHeader;
    std::vector<uint8_t> want;
    for (size_t j = 0; j < lines; ++j) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(j * 16));
        std::string data;
        for (size_t i = 0; i < 32; ++i) data += chars[(j + i) % lines];
        text += std::string("S113") + address + data + "00\n";
        for (size_t i = 0; i < 32; i += 2)
            want.push_back(static_cast<uint8_t>(HexDigit(data[i]) << 4 | HexDigit(data[i + 1])));
    }
    Loaded r = Load(text);
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(std::vector<uint8_t>(r.image.begin(), r.image.begin() + static_cast<long>(want.size())), want);
    EXPECT_EQ(r.image[want.size()], 0xFF);
}

namespace {

// "S1", the count, the address and n data bytes (byte k is seed + k), and
// a checksum of 00: the record's characters without its line end.
std::string S1Record(uint32_t address, uint32_t n, uint32_t seed) {
    char head[16];
    std::snprintf(head, sizeof head, "S1%02X%04X", n + 3, address);
    std::string line = head;
    for (uint32_t k = 0; k < n; ++k) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", (seed + k) & 0xFF);
        line += pair;
    }
    return line + "00";
}

// The bytes a line's characters give from the data's first on: each pair
// read as HexDigit reads it, a character past the line's end as '\0'.
std::vector<uint8_t> DataOf(const std::string& line, uint32_t n) {
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < n; ++k) {
        size_t at = 8 + 2 * k;
        char high = at < line.size() ? line[at] : '\0';
        char low = at + 1 < line.size() ? line[at + 1] : '\0';
        bytes.push_back(static_cast<uint8_t>(HexDigit(high) << 4 | HexDigit(low)));
    }
    return bytes;
}

std::vector<uint8_t> Slice(const Loaded& r, uint32_t at, uint32_t n) {
    return std::vector<uint8_t>(r.image.begin() + at, r.image.begin() + at + n);
}

}  // namespace

// A record's end at every place of the sixteen characters read at a time,
// whatever ends the line, and a CR, a Ctrl-Z or a character that is no
// digit at every place of a record: the line is read the same whether it
// is cut from the file in place or copied.
TEST(SRecord, EveryLineEndAndStrayCharacterAtEveryPlace) {
    for (const char* end : {"\n", "\r\n", "\r\r\n", "\n\r"}) {
        SCOPED_TRACE(testing::Message() << "line end " << ::testing::PrintToString(end));
        std::string text = kHeader;
        for (uint32_t n = 0; n <= 40; ++n) text += S1Record(0x40 + 0x40 * n, n, n * 7) + end;
        text += S1Record(0x2000, 16, 0xA0);  // the last line without an end
        Loaded r = Load(text);
        ASSERT_EQ(r.kind, ImageFileKind::kSRecords);
        for (uint32_t n = 0; n <= 40; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(Slice(r, 0x40 + 0x40 * n, n), DataOf(S1Record(0, n, n * 7), n));
            EXPECT_EQ(r.image[0x40 + 0x40 * n + n], 0xFF);
        }
        EXPECT_EQ(Slice(r, 0x2000, 16), DataOf(S1Record(0, 16, 0xA0), 16));
        // Two data bytes, the line a digit short and the next one a digit
        // first: the missing digit reads as zero, not as that digit.
        Loaded cut = Load(std::string(kHeader) + "S1050010AA" + end + "5" + S1Record(0x20, 16, 0) + end);
        EXPECT_EQ(Slice(cut, 0x10, 3), (std::vector<uint8_t>{0xAA, 0x00, 0xFF}));
    }
    // The longest record, byte count 0xFF, and its LF are whole; past that,
    // whichever place of a block the LF stands at, one read ends after 515
    // and the rest, a digit first, is no record.
    const std::string longest = S1Record(0, 252, 0);
    ASSERT_EQ(longest.size(), 514u);
    for (uint32_t more = 0; more <= 16; ++more) {
        SCOPED_TRACE(more);
        Loaded r = Load(kHeader + longest + std::string(more, '0') + "\n");
        EXPECT_EQ(r.kind, more == 0 ? ImageFileKind::kSRecords : ImageFileKind::kNone);
        EXPECT_EQ(Slice(r, 0, 252), DataOf(longest, 252));
    }
    // 16 data bytes: characters 0 to 41, then the line's end.  A CR
    // anywhere is dropped; a G reads as 0; a Ctrl-Z ends the file there.
    const std::string record = S1Record(0, 16, 0x30);
    const std::string next = S1Record(0x100, 1, 0x55) + "\n";
    for (uint32_t at = 0; at <= record.size(); ++at) {
        SCOPED_TRACE(at);
        std::string head = record.substr(0, at), tail = record.substr(at);
        Loaded cr = Load(kHeader + head + "\r" + tail + "\n" + next);
        EXPECT_EQ(Slice(cr, 0, 16), DataOf(record, 16));
        EXPECT_EQ(cr.image[0x100], 0x55);
        if (at < 8 || at == record.size()) continue;
        std::string stray = record;
        stray[at] = 'G';
        Loaded g = Load(kHeader + stray + "\n" + next);
        EXPECT_EQ(Slice(g, 0, 16), DataOf(stray, 16));
        EXPECT_EQ(g.image[0x100], 0x55);
        Loaded z = Load(kHeader + head + "\x1A" + tail + "\n" + next);
        EXPECT_EQ(z.kind, ImageFileKind::kSRecords);
        EXPECT_EQ(Slice(z, 0, 16), DataOf(head, 16));
        EXPECT_EQ(z.image[0x100], 0xFF);
    }
}

// A record across the end of the file's first 32,768-byte piece, at every
// place of its line.
TEST(SRecord, RecordAcrossTheEndOfAPiece) {
    const std::string record = S1Record(0x10, 16, 0x61) + "\r\n";
    for (uint32_t before = 1; before <= record.size(); ++before) {
        SCOPED_TRACE(before);
        // S0 lines, which are skipped, up to where the record starts.
        std::string text = kHeader;
        const size_t start = 32768 - before;
        while (text.size() < start) {
            size_t left = start - text.size();
            size_t line = left > 400 ? 300 : left;  // never fewer than "S0\n"
            text += "S0" + std::string(line - 3, '5') + "\n";
        }
        ASSERT_EQ(text.size(), start);
        // The last line ends the file a byte short, the first piece's
        // bytes still behind it in memory: its missing digits are zeros.
        text += record + "S1050040" + "7E";
        Loaded r = Load(text);
        ASSERT_EQ(r.kind, ImageFileKind::kSRecords);
        EXPECT_EQ(Slice(r, 0x10, 16), DataOf(record, 16));
        EXPECT_EQ(Slice(r, 0x40, 3), (std::vector<uint8_t>{0x7E, 0x00, 0xFF}));
    }
}

TEST(SRecord, BadLinesAreFormatErrors) {
    struct Case {
        const char* lines;
        const char* out;
    } cases[] = {
        {"\nS1050010AABB00\n", "format error\n"},         // empty line
        {"S1050010AABB00\n\n", "format error\n"},         // empty line at the end
        {"S1050010AABB00\r\n\r\n", "format error\n"},     // CR LF blank line
        {"S5030001FB\n", "format error\n"},
        {"S4050010AABB00\n", "format error\n"},
        {"S6050010AABB00\n", "format error\n"},
        {"SX050010AABB00\n", "format error\n"},
        {"S\n", "format error\n"},
        {"X1050010AABB00\n", "format error\n"},
        {" S1050010AABB00\n", "format error\n"},
        // The last byte at 0x21000 is one too far; the end address is shown.
        {"S31500020FF1000102030405060708090A0B0C0D0E0FFF\n", "address overflow 21000 format error\n"},
        // No data bytes at address 0: the end address wraps to FFFFFFFF.
        {"S1030000FC\n", "address overflow FFFFFFFF format error\n"},
        // An address near the top of 32 bits whose end wraps past zero.
        {"S315FFFFFFF8000102030405060708090A0B0C0D0E0FFF\n", "address overflow 7 format error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Loaded r = Load(std::string(kHeader) + "S1040000AA00\n" + c.lines + "S1040001BB00\n");
        EXPECT_EQ(r.kind, ImageFileKind::kNone);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.image[0], 0xAA);  // stored before the bad line: stays
        EXPECT_EQ(r.image[1], 0xFF);  // after it: never read
    }
}

TEST(SRecord, RecordsUpToTheLastByteOfTheBuffer) {
    // Last byte at 0x20FFF: accepted.
    Loaded r = Load(std::string(kHeader) + "S31500020FF0000102030405060708090A0B0C0D0E0FFF\n");
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(r.image[0x20FFF], 0x0F);
    // No data bytes at a non-zero address up to the capacity: nothing stored.
    for (const char* line : {"S1030010FC\n", "S30500021000E5\n"}) {
        SCOPED_TRACE(line);
        Loaded e = Load(std::string(kHeader) + line);
        EXPECT_EQ(e.kind, ImageFileKind::kSRecords);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.image, std::vector<uint8_t>(0x21000, 0xFF));
    }
    // A small buffer: the test is against its own capacity.
    Loaded s = Load(std::string(kHeader) + "S1050010AABB00\n", 0x11);
    EXPECT_EQ(s.kind, ImageFileKind::kNone);
    EXPECT_EQ(s.out, "address overflow 11 format error\n");
}

TEST(SRecord, ShortLineYieldsZerosNotAnEarlierLine) {
    // A long record fills the line buffer; the next record claims 16 bytes
    // but carries two.  Its missing digits read as zeros.
    std::string longLine = "S2240010";
    for (int i = 0; i < 33; ++i) longLine += "AB";
    Loaded r = Load(std::string(kHeader) + longLine + "00\n" + "S11301001234\n" +
                    "S101\n");  // count 1: n wraps to 254, nothing on the line
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.image[0x100], 0x12);
    EXPECT_EQ(r.image[0x101], 0x34);
    for (uint32_t at = 0x102; at < 0x110; ++at) EXPECT_EQ(r.image[at], 0x00) << at;
    EXPECT_EQ(r.image[0x110], 0xFF);
    // "S101": address from nothing is 0, 254 zero bytes at 0..253.
    for (uint32_t at = 0; at < 254; ++at) EXPECT_EQ(r.image[at], 0x00) << at;
    EXPECT_EQ(r.image[254], 0xFF);
}

TEST(SRecord, EveryByteCountIsReadAndALongerLineInTwoPieces) {
    // Byte counts 0xFE and 0xFF (srec_cat -obs=251 writes them): 512 and 514
    // characters before the LF, each read whole.
    for (int n : {251, 252}) {
        SCOPED_TRACE(n);
        std::string line = "S1" + std::string(n == 252 ? "FF" : "FE") + "0000";
        for (int i = 0; i < n; ++i) line += "22";
        line += "00\n";
        Loaded f = Load(std::string(kHeader) + line);
        EXPECT_EQ(f.kind, ImageFileKind::kSRecords);
        EXPECT_EQ(f.image[n - 1], 0x22);
        EXPECT_EQ(f.image[n], 0xFF);
    }
    // 515 characters: the first 515 are a line of their own, the rest
    // starts with a hex digit.
    std::string line = "S1FF0000";
    for (int i = 0; i < 253; ++i) line += "11";
    line += "0\n";
    ASSERT_EQ(line.size(), 516u);
    Loaded r = Load(std::string(kHeader) + line);
    EXPECT_EQ(r.kind, ImageFileKind::kNone);
    EXPECT_EQ(r.out, "format error\n");
}

TEST(SRecord, CtrlZEndsTheFile) {
    Loaded r = Load(std::string(kHeader) + "S1040000AA00\n\x1AS1040001BB00\n\nrubbish");
    EXPECT_EQ(r.kind, ImageFileKind::kSRecords);
    EXPECT_EQ(r.image[0], 0xAA);
    EXPECT_EQ(r.image[1], 0xFF);
}

TEST(SRecord, MissingFileIsReportedOnce) {
    TempDir dir;
    std::string path = dir / "NONE.MOT";
    DataBuffer* b = AllocBuffer(0x100);
    b->length = 9;
    CaptureStdout();
    EXPECT_EQ(KindOf(path.c_str(), b), ImageFileKind::kNone);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
    // The reader alone keeps the length when it cannot open.
    b->length = 9;
    CaptureStdout();
    EXPECT_EQ(ReadSRecordFile(path.c_str(), b), 1);
    EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
    EXPECT_EQ(b->length, 9u);
    FreeBuffer(b);
}

TEST(SRecord, ReadErrorIsAFailureNotAShortImage) {
    // A regular file that opens but cannot be read (its first bytes are
    // memory that is not mapped): the reader must not take the failed read
    // for the end of a file whose records all loaded.
    std::string path = "/proc/self/mem";
    DataBuffer* b = AllocBuffer(0x100);
    b->length = 9;
    CaptureStdout();
    EXPECT_EQ(ReadSRecordFile(path.c_str(), b), 1);
    EXPECT_EQ(GetCapturedStdout(), "read error " + path + "\n");
    EXPECT_EQ(b->length, 0u);
    FreeBuffer(b);
}

// The loader opens the file once and tells S-record from binary on that
// same open file: a FIFO, a directory or a device is no input at all, so
// no second open can find other bytes (or none) there.
TEST(SRecord, OnlyARegularFileIsLoaded) {
    TempDir dir;
    Plant("fifo", dir / "FIFO.MOT");
    Plant("dir", dir / "DIR.MOT");
    DataBuffer* b = AllocBuffer(0x100);
    ::alarm(10);
    for (const std::string& path : {dir / "FIFO.MOT", dir / "DIR.MOT", std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        b->length = 9;
        CaptureStdout();
        EXPECT_EQ(KindOf(path.c_str(), b), ImageFileKind::kNone);
        EXPECT_EQ(GetCapturedStdout(), "can't open " + path + "\n");
        EXPECT_EQ(b->length, 0u);
        EXPECT_EQ(IsSRecordFile(path.c_str()), 0);
    }
    ::alarm(0);
    FreeBuffer(b);
}

TEST(SRecord, SecondFileOverwritesTheFirstAndBinaryFilesStartAtZero) {
    TempDir dir;
    WriteFileBytes(dir / "FW.MOT", std::string(kHeader) + "S1050010AABB00\nS1050020CCDD00\n");
    WriteFileBytes(dir / "BOOT.MOT", std::string(kHeader) + "S1040011EE00\n");
    DataBuffer* b = AllocBuffer(0x21000);
    FillBuffer(b);
    EXPECT_EQ(KindOf((dir / "FW.MOT").c_str(), b), ImageFileKind::kSRecords);
    EXPECT_EQ(KindOf((dir / "BOOT.MOT").c_str(), b), ImageFileKind::kSRecords);
    EXPECT_EQ(b->data[0x10], 0xAA);
    EXPECT_EQ(b->data[0x11], 0xEE);
    EXPECT_EQ(b->data[0x20], 0xCC);
    // Two binary files: both from offset 0, length the second one's size.
    WriteFileBytes(dir / "FW.IMG", std::string(0x100, '\x11'));
    WriteFileBytes(dir / "BOOT.IMG", std::string(0x40, '\x22'));
    FillBuffer(b);
    EXPECT_EQ(KindOf((dir / "FW.IMG").c_str(), b), ImageFileKind::kBinary);
    EXPECT_EQ(KindOf((dir / "BOOT.IMG").c_str(), b), ImageFileKind::kBinary);
    EXPECT_EQ(b->length, 0x40u);
    EXPECT_EQ(b->data[0x3F], 0x22);
    EXPECT_EQ(b->data[0x40], 0x11);
    EXPECT_EQ(b->data[0x100], 0xFF);
    FreeBuffer(b);
}

namespace {

// Bytes this process has had from read() so far, as the kernel counts them.
uint64_t BytesRead() {
    FILE* io = std::fopen("/proc/self/io", "r");
    unsigned long long rchar = 0;
    if (io != nullptr) {
        if (std::fscanf(io, "rchar: %llu", &rchar) != 1) rchar = 0;
        std::fclose(io);
    }
    return rchar;
}

}  // namespace

// The kind test and the load share one read of the file from its start:
// every byte comes from the disk once, and a binary image keeps the CRs and
// Ctrl-Z bytes that the text test looked past.
TEST(SRecord, EachByteIsReadOnce) {
    std::string records = kHeader;
    while (records.size() < 3 * 32768) records += "S1130000000102030405060708090A0B0C0D0E0FE4\r\n";
    std::string binary = "\r\r\x1A\n";
    for (int i = 0; binary.size() < 32768 + 100; ++i) binary += static_cast<char>(i * 7);
    struct Case {
        const char* name;
        std::string bytes;
        ImageFileKind kind;
    } cases[] = {
        {"records over three pieces", records, ImageFileKind::kSRecords},
        {"records in one short piece", std::string(kHeader) + "S1040000AA00\n", ImageFileKind::kSRecords},
        {"binary over two pieces, Ctrl-Z in its first line", binary, ImageFileKind::kBinary},
        {"binary of exactly one piece", std::string(32768, '\x5A'), ImageFileKind::kBinary},
        {"binary of three bytes", "S0\r", ImageFileKind::kBinary},
    };
    TempDir dir;
    std::string path = dir / "FW.MOT";
    DataBuffer* b = AllocBuffer(0x21000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, c.bytes);
        FillBuffer(b);
        uint64_t before = BytesRead();
        uint64_t probe = BytesRead() - before;  // what a look at the counter costs
        before = BytesRead();
        ImageFileKind kind = KindOf(path.c_str(), b);
        uint64_t read = BytesRead() - before - probe;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(read, c.bytes.size());
        if (c.kind == ImageFileKind::kBinary) {
            ASSERT_EQ(b->length, c.bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->length), c.bytes);
        }
    }
    // A first line longer than a piece (a run of CRs) is read again from
    // the same open file; the load is the same.
    std::string crs = std::string(40000, '\r') + "S00E0000\nS1040000AA00\n";
    WriteFileBytes(path, crs);
    FillBuffer(b);
    EXPECT_EQ(KindOf(path.c_str(), b), ImageFileKind::kSRecords);
    EXPECT_EQ(b->data[0], 0xAA);
    WriteFileBytes(path, std::string(40000, '\r') + "binary");
    EXPECT_EQ(KindOf(path.c_str(), b), ImageFileKind::kBinary);
    EXPECT_EQ(b->length, 40006u);
    EXPECT_EQ(b->data[40000], 'b');
    FreeBuffer(b);
}
