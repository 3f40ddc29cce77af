// SPDX-License-Identifier: MIT
// SHA-256 against the FIPS 180 example messages, fed whole and in pieces
// that cross its 64-byte blocks; and the sum of an input as the readers
// take it: every byte of the file once, whatever the reader skips.
#include <gtest/gtest.h>

#include <string>

#include "image/layout.h"
#include "image/srecord.h"
#include "platform/sha256.h"
#include "tests/support/run.h"

namespace {

// Hashes the bytes in a single call. AnInputsSumIsOfTheWholeFile takes its expected sums from
// here, so it relies on ExampleMessages having checked this path against the fixed digests.
std::string Hex(const std::string& bytes) {
    char hex[kSha256HexSize];
    Sha256Hex(bytes.data(), bytes.size(), hex);
    return hex;
}

struct Vector {
    std::string message;
    const char* sum;
};

TEST(Sha256, ExampleMessages) {
    const Vector kVectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the length fits the last block, or needs one more.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Hex(v.message), v.sum) << v.message.size() << " bytes";
        // 64 feeds whole blocks, 63 and 65 move the cut by one byte with each piece, and 1000
        // spans 15 blocks plus 40 bytes, so a partial block is carried into the next call.
        for (size_t piece : {1u, 63u, 64u, 65u, 1000u}) {
            Sha256 sum;
            Sha256Start(&sum);
            // An empty message never enters the loop, so its sum is finished straight after the
            // start. The last piece may be short: 64 bytes in pieces of 63 go in as 63 and 1.
            for (size_t at = 0; at < v.message.size(); at += piece)
                Sha256Add(&sum, v.message.data() + at, std::min(piece, v.message.size() - at));
            char hex[kSha256HexSize];
            Sha256FinishHex(&sum, hex);
            // One side must be a std::string, since two char pointers would be compared by
            // address.
            EXPECT_EQ(std::string(hex), v.sum) << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

struct FileCase {
    const char* name;
    std::string bytes;
};

TEST(Sha256, AnInputsSumIsOfTheWholeFile) {
    const std::string s0 = "S00E00004F50583444495343204657E6\r\n";
    const std::string rec = "S10508001234AC\r\n";
    const std::string end = "S9030000FC\r\n";
    std::string many;
    while (many.size() < 100000) many += rec;  // four pieces of 32 KB
    // The S00E0000 start makes the loader read records. In "pieces" the 34-byte header line and
    // 16-byte records put offset 32768 between a record's last digit and its CR LF. "binary" gives
    // its length because the leading NUL would otherwise end the string.
    const FileCase kCases[] = {
        {"CR LF lines", s0 + rec + end},
        {"a Ctrl-Z, then bytes the reader never takes", s0 + rec + end + "\x1A" + std::string(70000, 'z')},
        {"a format error halfway", s0 + rec + "S5030000FC\r\n" + many + end},
        {"pieces", s0 + many + end},
        {"a first line longer than a piece", "S00E0000" + std::string(40000, '\r') + "4F50583444495343204657E6\n" + rec + end},
        {"binary", std::string("\x00\x01\xff", 3) + std::string(5000, 'b')},
    };
    for (const FileCase& c : kCases) {
        TempDir dir;
        WriteFileBytes(dir / "IN.MOT", c.bytes);
        DataBuffer* image = AllocBuffer(kImageSize);
        ASSERT_NE(image, nullptr);
        FillBuffer(image);
        InputReport report;
        StartInputReport(&report, "IN.MOT", kWriterFirmware, nullptr, 0);
        ImageFileKind kind;
        // The result is left unchecked because the S5 line makes that load fail, and the report
        // must still hold the sum of the whole file.
        LoadImageFile((dir / "IN.MOT").c_str(), image, &kind, &report);
        EXPECT_EQ(std::string(report.sha256), Hex(c.bytes)) << c.name;
        FreeBuffer(image);
    }
}

}  // namespace
