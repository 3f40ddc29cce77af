// SPDX-License-Identifier: MIT
// Random images written by srec_cat as S1, S2 and S3 files at several
// record lengths, converted by fwopx -C, must equal srec_cat's own
// conversion, filled with 0xFF to the image size, once the checksums and
// the mirror are stamped into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/expected_image.h"
#include "tests/support/run.h"

namespace {

// Lets srec_cat play two parts for each configuration: it splits one random image into an F/W and
// a boot record file, then joins the two back into the binary that fwopx is measured against. The
// steps hand data on as files in one TempDir, so their order matters: the image before the crops,
// the record files before the join, the stamping before the comparison. The seeds are fixed, so a
// failing configuration fails again with the same bytes.
const uint32_t kImageSize = 0x21000;

// An empty PATH entry stands for the current directory, so "a::b" also tries "./name". An empty
// result means that no executable was found.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// A xorshift generator: a state of 0 would give 0 for ever, so the seed must be nonzero.
struct Rng {
    uint32_t x;
    uint32_t Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Up to four disjoint ranges inside [low, high): -crop arguments.
std::vector<std::string> RandomCrop(Rng& rng, uint32_t low, uint32_t high) {
    std::vector<std::string> crop;
    uint32_t at = low;
    int count = 1 + static_cast<int>(rng.Below(4));
    // Each range stays in a slice of its own. From 0x1000 to 0x10000 with four ranges a slice is
    // 0x3C00: first lies at most 0x1DFF into it and end at most 0x3BFF, so no range touches the
    // next.
    uint32_t slice = (high - low) / static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        uint32_t first = at + rng.Below(slice / 2);
        uint32_t end = first + 1 + rng.Below(slice / 2);
        crop.push_back(Hex(first));
        crop.push_back(Hex(end));
        at += slice;
    }
    return crop;
}

class SRecordPeer : public testing::Test {
protected:
    void SetUp() override {
        srecCat_ = FindOnPath("srec_cat");
        if (srecCat_.empty()) {
            const char* ci = std::getenv("CI");
            // Elsewhere a missing tool only skips the test; under CI a skip could pass unnoticed.
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << "srec_cat is missing (Debian package srecord, see tests/install-deps.sh)";
            GTEST_SKIP() << "srec_cat is missing (Debian package srecord)";
        }
    }

    // The assertion returns from this helper alone, so callers must check for a fatal failure
    // before they use the output file.
    void SrecCat(const TempDir& dir, std::vector<std::string> args) {
        args.insert(args.begin(), srecCat_);
        RunResult r = RunProgram(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    std::string srecCat_;
};

TEST_F(SRecordPeer, ConvertOnlyMatchesSrecCat) {
    struct Config {
        int addressBytes;  // 2: S1, 3: S2, 4: S3
        // The count byte covers address, data and checksum and ends at 255, so the limit is 252
        // for S1, 251 for S2 and 250 for S3.
        int recordSize;    // data bytes per record
    } configs[] = {
        {2, 16}, {2, 32}, {2, 1}, {2, 200}, {2, 252},
        {3, 16}, {3, 32}, {3, 7}, {3, 240}, {3, 250}, {3, 251},
        {4, 16}, {4, 32}, {4, 64}, {4, 123}, {4, 250},  // the longest: byte count 0xFF (0xFE for {3, 250})
    };
    uint32_t seed = 0x5EED1234;
    for (const Config& c : configs) {
        SCOPED_TRACE("S" + std::to_string(c.addressBytes - 1) + " records of " +
                     std::to_string(c.recordSize) + " bytes");
        TempDir dir;
        Rng rng{seed += 0x9E3779B9};
        std::string source(kImageSize, '\0');
        for (char& b : source) b = static_cast<char>(rng.Next() >> 24);
        WriteFileBytes(dir / "source.bin", source);

        // S1 reaches only 64 KB: the F/W file stays below it and the boot
        // file keeps to the low 4 KB.
        uint32_t top = c.addressBytes == 2 ? 0x10000 : 0x20000;
        std::vector<std::string> fwCrop = RandomCrop(rng, 0x1000, top);
        std::vector<std::string> bootCrop = {"0", "0x1000"};
        if (c.addressBytes > 2) {
            bootCrop.push_back("0x20000");
            // The end is exclusive and runs from 0x20001 to 0x21000, the image size at most, so at
            // least one byte above the F/W range is written.
            bootCrop.push_back(Hex(0x20000 + 1 + rng.Below(0x1000)));
        }
        const std::vector<std::string> format = {
            "-motorola", "-address-length=" + std::to_string(c.addressBytes),
            "-obs=" + std::to_string(c.recordSize), "-disable=data-count"};
        std::vector<std::string> fw = {"source.bin", "-binary", "-crop"};
        fw.insert(fw.end(), fwCrop.begin(), fwCrop.end());
        fw.insert(fw.end(), {"-o", "FW.MOT"});
        fw.insert(fw.end(), format.begin(), format.end());
        fw.push_back("-header=OPX4DISC FW");
        ASSERT_NO_FATAL_FAILURE(SrecCat(dir, fw));
        std::vector<std::string> boot = {"source.bin", "-binary", "-crop"};
        boot.insert(boot.end(), bootCrop.begin(), bootCrop.end());
        boot.insert(boot.end(), {"-execution-start-address=0", "-o", "BOOT.MOT"});
        boot.insert(boot.end(), format.begin(), format.end());
        boot.push_back("-header=OPX4DISC BT");
        ASSERT_NO_FATAL_FAILURE(SrecCat(dir, boot));
        // The 11 header characters, 2 address bytes and 1 checksum byte make a count of 14, hence
        // 0E.
        ASSERT_EQ(ReadFileBytes(dir / "FW.MOT").substr(0, 8), "S00E0000");
        ASSERT_EQ(ReadFileBytes(dir / "BOOT.MOT").substr(0, 8), "S00E0000");

        SrecCat(dir, {"(", "FW.MOT", "BOOT.MOT", ")", "-fill", "0xFF", "0", Hex(kImageSize), "-o",
                      "expected.bin", "-binary"});
        ASSERT_FALSE(HasFatalFailure());
        std::string expected = ReadFileBytes(dir / "expected.bin");
        ASSERT_EQ(expected.size(), kImageSize);
        std::string sums = StampExpected(expected);

        RunResult r = RunProgram({FWOPX_BIN, "-C", "FW.MOT", "BOOT.MOT"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Flash Write for OPX4DISC 980402\n" + sums +
                             "Write Bin:BOOT.bin done\nWrite Bin:FW.bin done\n");
        // Compared inside EXPECT_TRUE so that a mismatch does not print both images.
        EXPECT_TRUE(ReadFileBytes(dir / "BOOT.bin") == expected);
        EXPECT_TRUE(ReadFileBytes(dir / "FW.bin") == expected.substr(0, 0x20000));
    }
}

}  // namespace
