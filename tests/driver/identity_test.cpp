// SPDX-License-Identifier: MIT
// The drive check before a --device update, and the options --device
// excludes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/identity.h"
#include "image/header.h"

namespace {

// 36 bytes of INQUIRY data.
std::vector<uint8_t> Identity(uint8_t type, const std::string& vendor, const std::string& product,
                              const std::string& revision = "2.5+") {
    // Blanks go in first, so a text shorter than its field comes out padded: the vendor "QEMU"
    // takes bytes 8 to 11 and leaves blanks in 12 to 15.
    std::vector<uint8_t> bytes(kInquiryLength, ' ');
    bytes[0] = type;
    // The bytes between the type and the vendor are binary, so they must not keep the blank fill.
    for (size_t i = 1; i < 8; ++i) bytes[i] = 0;
    // The copies are not cut to their fields. Keep the vendor to 8 bytes, the product to 16 and
    // the revision to 4, or a text spills into the next field and the revision runs past the end
    // of the vector.
    std::memcpy(&bytes[8], vendor.data(), vendor.size());
    std::memcpy(&bytes[16], product.data(), product.size());
    std::memcpy(&bytes[32], revision.data(), revision.size());
    return bytes;
}

// The block header as ReadHeaderFile builds it: blank-padded texts.
std::vector<uint8_t> HeaderBlock(const std::string& vendor, const std::string& product) {
    std::vector<uint8_t> block(kBlockHeaderSize, 0);
    // Only the part before kHeaderEof is blanked; from there on the block stays zero. The texts
    // are laid over the blanks without a terminator, so what follows a short name is blanks.
    std::memset(block.data(), ' ', kHeaderEof);
    std::memcpy(&block[kHeaderVendor], vendor.data(), vendor.size());
    std::memcpy(&block[kHeaderProduct], product.data(), product.size());
    return block;
}

// One call of CheckDriveIdentity: the drive's 36 bytes and the force flag going in, the result and
// the exact printed text coming out.
struct CheckCase {
    const char* what;
    std::vector<uint8_t> identity;
    bool force;
    // 0 stands for Result::kDone, any other value for Result::kFailed.
    int result;
    std::string out;
};

// The type is judged before the names, and force only overrides a name mismatch: a disk is refused
// with or without it. The whole type byte counts. 0x25 has 0x05 in its low five bits, so a check
// that masked off the upper three would let that drive through. An accepted match prints nothing,
// while a forced mismatch still prints both pairs of names.
TEST(CheckDriveIdentity, TypeVendorProductAndForce) {
    // These names fill their fields exactly, 8 and 16 bytes, so the cases that change just the
    // last byte show that the comparison reaches the end of each field.
    const std::vector<uint8_t> header = HeaderBlock("OPXMEDIA", "DVD-ROM OPX4DISC");
    const CheckCase cases[] = {
        {"the drive the header names", Identity(0x05, "OPXMEDIA", "DVD-ROM OPX4DISC"), false, 0,
         ""},
        {"a disk", Identity(0x00, "ATA", "QEMU HARDDISK"), false, 1,
         "/dev/sg0 is not a CD/DVD drive: type 00, ATA QEMU HARDDISK 2.5+\n"},
        {"a disk, even with --force", Identity(0x00, "ATA", "QEMU HARDDISK"), true, 1,
         "/dev/sg0 is not a CD/DVD drive: type 00, ATA QEMU HARDDISK 2.5+\n"},
        {"a CD/DVD type that is not connected", Identity(0x25, "OPXMEDIA", "DVD-ROM OPX4DISC"),
         true, 1, "/dev/sg0 is not a CD/DVD drive: type 25, OPXMEDIA DVD-ROM OPX4DISC 2.5+\n"},
        {"another vendor", Identity(0x05, "QEMU", "QEMU DVD-ROM"), false, 1,
         "/dev/sg0 is \"QEMU\" \"QEMU DVD-ROM\", the header file names \"OPXMEDIA\" "
         "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n"},
        {"another vendor with --force", Identity(0x05, "QEMU", "QEMU DVD-ROM"), true, 0,
         "/dev/sg0 is \"QEMU\" \"QEMU DVD-ROM\", the header file names \"OPXMEDIA\" "
         "\"DVD-ROM OPX4DISC\": flashed anyway (--force)\n"},
        {"same vendor, another product", Identity(0x05, "OPXMEDIA", "DVD-ROM OPX5DISC"), false, 1,
         "/dev/sg0 is \"OPXMEDIA\" \"DVD-ROM OPX5DISC\", the header file names \"OPXMEDIA\" "
         "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n"},
        {"the vendor's last byte differs", Identity(0x05, "OPXMEDIX", "DVD-ROM OPX4DISC"), false,
         1, "/dev/sg0 is \"OPXMEDIX\" \"DVD-ROM OPX4DISC\", the header file names \"OPXMEDIA\" "
            "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n"},
        {"the product's last byte differs", Identity(0x05, "OPXMEDIA", "DVD-ROM OPX4DISK"), false,
         1, "/dev/sg0 is \"OPXMEDIA\" \"DVD-ROM OPX4DISK\", the header file names \"OPXMEDIA\" "
            "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n"},
        {"case counts", Identity(0x05, "opxmedia", "DVD-ROM OPX4DISC"), false, 1,
         "/dev/sg0 is \"opxmedia\" \"DVD-ROM OPX4DISC\", the header file names \"OPXMEDIA\" "
         "\"DVD-ROM OPX4DISC\": not flashed (--force flashes it anyway)\n"},
        {"control bytes shown as dots", Identity(0x00, "AB\x1b[2J", "\x07X"), false, 1,
         "/dev/sg0 is not a CD/DVD drive: type 00, AB.[2J .X 2.5+\n"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each capture has to be closed by GetCapturedStdout before the next one starts, since
        // googletest allows only one stdout capture at a time.
        testing::internal::CaptureStdout();
        // Both buffers go in as bare pointers without a length, so they must be built at full
        // size, as Identity and HeaderBlock do.
        Result result = CheckDriveIdentity("/dev/sg0", c.identity.data(), header.data(), c.force);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(result, c.result == 0 ? Result::kDone : Result::kFailed);  // 1: refused
    }
}

TEST(CheckDriveIdentity, TrailingBlanksOfEitherSideDoNotCount) {
    // A header file line of "QEMU" is blank-padded to 8 in the block; the
    // drive pads its own texts.
    const std::vector<uint8_t> header = HeaderBlock("QEMU", "QEMU DVD-ROM");
    const std::vector<uint8_t> drive = Identity(0x05, "QEMU    ", "QEMU DVD-ROM    ");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckDriveIdentity("/dev/sr0", drive.data(), header.data(), false), Result::kDone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A blank inside or in front counts.
    const std::vector<uint8_t> other = Identity(0x05, " QEMU", "QEMU  DVD-ROM");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckDriveIdentity("/dev/sr0", other.data(), header.data(), false), Result::kFailed);
    // The text is not compared here, but the call is still needed to end the capture.
    testing::internal::GetCapturedStdout();
}

// Options count with either prefix, '-' or '/', and in either letter case. The message quotes the
// first offending argument as it was typed: "-m" "-L" names only -m, and "/LM" is shown whole.
TEST(RefusePortOptions, ChannelAndDeviceOptionsOnly) {
    // The arguments start at the first real one, with no program name in front. An empty out also
    // means that kDone is expected.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"FW.MOT", "-.", "-C", "-E1", "-", "/A", "BOOT.MOT"}, ""},
        {{"FW.MOT", "-P"}, "fwopx: --device names the drive; -P chooses an IDE channel or device "
                           "and cannot be used with it\n"},
        {{"/s"}, "fwopx: --device names the drive; /s chooses an IDE channel or device and "
                 "cannot be used with it\n"},
        {{"-$1f0"}, "fwopx: --device names the drive; -$1f0 chooses an IDE channel or device "
                    "and cannot be used with it\n"},
        {{"-m", "-L"}, "fwopx: --device names the drive; -m chooses an IDE channel or device "
                       "and cannot be used with it\n"},
        {{"/LM"}, "fwopx: --device names the drive; /LM chooses an IDE channel or device and "
                  "cannot be used with it\n"},
    };
    for (const auto& c : cases) {
        // argv needs writable characters and the cases are const, hence the copies. The pointers
        // lead into these strings, so the vector must not change once argv is being filled.
        std::vector<std::string> copies = c.args;
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        Result result = RefusePortOptions(argv.data(), "fwopx");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(result, c.out.empty() ? Result::kDone : Result::kFailed);
    }
}

}  // namespace
