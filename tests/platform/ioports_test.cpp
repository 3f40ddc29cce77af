// SPDX-License-Identifier: MIT
// Whose ports a channel's base names, as /proc/ioports and sysfs tell it:
// fixture trees of a machine's claims and PCI functions.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux.h"
#include "tests/support/run.h"

namespace {

// Builds a small imitation of /proc and sysfs for each case, runs CheckChannelOwner on it and
// compares both its printed line and its return value with what the case expects. The fixture
// strings describe one machine from two sides: the claims say who holds a port range, and the PCI
// functions say which device has it and of what class. A case pairs a claims text with a list of
// functions, so the same base can be free in one and refused in another. An accepted base must
// print nothing and return 0; a refused one prints one line and returns 1.
struct Function {
    const char* address;   // 0000:00:01.1
    const char* classWord;  // the class file: 0x010180
    const char* resource;  // the resource file
};

struct OwnerCase {
    const char* name;
    uint16_t base;
    const char* ioports;  // null: no /proc/ioports
    std::vector<Function> functions;
    // Only the pointer is kept, so the text has to outlive the registered tests.
    const char* refusal;  // after "port base BASE refused: "; null: taken
};

// One range to a line: start, end, flags. Both legacy channels are here, 1F0-1F7 with 3F6 and
// 170-177 with 376, which is how LegacyUnlisted is accepted although its claims text never
// mentions 170.
const char* const kPiixResources =
    "0x00000000000001f0 0x00000000000001f7 0x0000000000000110\n"
    "0x00000000000003f6 0x00000000000003f6 0x0000000000000110\n"
    "0x0000000000000170 0x0000000000000177 0x0000000000000110\n"
    "0x0000000000000376 0x0000000000000376 0x0000000000000110\n"
    "0x000000000000c040 0x000000000000c04f 0x0000000000040101\n";
// No legacy range appears here, only C000-C007 and C010-C013; the third range lies far above any
// 16-bit port number.
const char* const kNativeResources =
    "0x000000000000c000 0x000000000000c007 0x0000000000040101\n"
    "0x000000000000c010 0x000000000000c013 0x0000000000040101\n"
    "0x00000000fea00000 0x00000000fea00fff 0x0000000000040200\n";
// A printf format whose single %s DriverLine fills in.
const char* const kDriver =
    "the kernel's %s driver drives this channel: name the drive with --device (fwid --scan lists "
    "the drives)";

// Indentation is nesting, and the innermost claim decides. At C000 that is e1000, so the refusal
// names it and not 0000:00:03.0; at 1F0 it is the PCI function itself, so no driver holds the
// channel.
const char* const kLegacyClaims =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0170-0177 : 0000:00:01.1\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "  0376-0376 : 0000:00:01.1\n"
    "  03f8-03ff : serial\n"
    "  04d0-04d1 : pnp 00:00\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  c000-c01f : 0000:00:03.0\n"
    "    c000-c01f : e1000\n";

// A driver's line sits one level below its function's, which turns the free 0170-0177 into one
// held by ata_piix.
const char* const kHeldClaims =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "    01f0-01f7 : ata_piix\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  c000-c007 : 0000:00:1f.2\n"
    "    c000-c007 : pata_via\n";

// The controller's function is the innermost claim on C000, and nothing is listed at 1F0.
const char* const kNativeClaims =
    "0d00-ffff : PCI Bus 0000:00\n"
    "  c000-c007 : 0000:00:1f.2\n"
    "  c010-c013 : 0000:00:1f.2\n";

const Function kPiix = {"0000:00:01.1", "0x010180", kPiixResources};
const Function kNative = {"0000:00:1f.2", "0x01018f", kNativeResources};
// Its range also starts at C000, but its class is not an IDE controller's, so having the ports is
// not enough.
const Function kNetwork = {"0000:00:03.0", "0x020000", "0x000000000000c000 0x000000000000c01f 0x0000000000040101\n"};

// The base prints in capitals without 0x or leading zeros: 0x3F8 with the serial refusal gives
// "port base 3F8 refused: ports 3F8-3FF belong to serial, not to an IDE controller".
std::string Refusal(const OwnerCase& c) {
    if (c.refusal == nullptr) return "";
    char line[300];
    std::snprintf(line, sizeof line, "port base %X refused: %s\n", c.base, c.refusal);
    return line;
}

class ChannelOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ChannelOwner, TakesOnlyAnIdeControllersFreePorts) {
    const OwnerCase& c = GetParam();
    TempDir root;
    const std::string proc = root / "proc", sys = root / "sys";
    ASSERT_EQ(mkdir(proc.c_str(), 0755), 0);
    if (c.ioports != nullptr) WriteFileBytes(proc + "/ioports", c.ioports);
    std::string devices = sys;
    // mkdir makes one level at a time, so the path grows step by step: sys, sys/bus, sys/bus/pci,
    // sys/bus/pci/devices. The empty first part makes sys itself.
    for (const char* part : {"", "/bus", "/pci", "/devices"}) {
        devices += part;
        mkdir(devices.c_str(), 0755);
    }
    for (const Function& f : c.functions) {
        std::string dir = devices + "/" + f.address;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        // The class words carry no line end and get one here; the resource texts bring their own.
        WriteFileBytes(dir + "/class", std::string(f.classWord) + "\n");
        WriteFileBytes(dir + "/resource", f.resource);
    }
    testing::internal::CaptureStdout();
    int result = CheckChannelOwner(c.base, proc.c_str(), sys.c_str());
    // Ends the capture before the checks, so that their failure messages reach the real standard
    // output.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, Refusal(c));
    EXPECT_EQ(result, c.refusal == nullptr ? 0 : 1);
}

std::string DriverLine(const char* driver) {
    char line[300];
    std::snprintf(line, sizeof line, kDriver, driver);
    return line;
}

// Kept as named strings because the cases below store only their c_str(); a temporary's text would
// be gone before the tests run.
const std::string kAtaPiix = DriverLine("ata_piix");
const std::string kPataVia = DriverLine("pata_via");

// Each case's name becomes part of its test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bases, ChannelOwner,
    ::testing::Values(
        // the channels of an IDE controller that no driver holds
        OwnerCase{"LegacySecondary", 0x170, kLegacyClaims, {kPiix, kNetwork}, nullptr},
        OwnerCase{"LegacyPrimary", 0x1F0, kLegacyClaims, {kPiix, kNetwork}, nullptr},
        OwnerCase{"NativeBar", 0xC000, kNativeClaims, {kNative}, nullptr},
        // a legacy channel the kernel does not list, of a controller in legacy mode
        OwnerCase{"LegacyUnlisted", 0x170, "0000-0cf7 : PCI Bus 0000:00\n", {kPiix}, nullptr},
        // a driver holds the channel
        OwnerCase{"AtaPiix", 0x170, kHeldClaims, {kPiix, kNative}, kAtaPiix.c_str()},
        OwnerCase{"PataNative", 0xC000, kHeldClaims, {kPiix, kNative}, kPataVia.c_str()},
        // ports of something else
        OwnerCase{"SerialPort", 0x3F8, kLegacyClaims, {kPiix},
                  "ports 3F8-3FF belong to serial, not to an IDE controller"},
        OwnerCase{"TriggerMode", 0x4D0, kLegacyClaims, {kPiix},
                  "ports 4D0-4D1 belong to pnp 00:00, not to an IDE controller"},
        OwnerCase{"NetworkBar", 0xC000, kLegacyClaims, {kPiix, kNetwork},
                  "ports C000-C01F belong to e1000, not to an IDE controller"},
        OwnerCase{"PrinterUnclaimed", 0x378, kLegacyClaims, {kPiix},
                  "no IDE controller has ports 378-37F (/proc/ioports and the PCI functions in "
                  "sysfs show none)"},
        // a legacy base whose channel the controller runs in native mode
        OwnerCase{"PrimaryNative", 0x1F0, kNativeClaims, {kNative},
                  "no IDE controller has ports 1F0-1F7 (/proc/ioports and the PCI functions in "
                  "sysfs show none)"},
        // a legacy base on a machine without any IDE controller
        OwnerCase{"NoController", 0x170, "0000-0cf7 : PCI Bus 0000:00\n", {kNetwork},
                  "no IDE controller has ports 170-177 (/proc/ioports and the PCI functions in "
                  "sysfs show none)"},
        OwnerCase{"NoIoports", 0x170, nullptr, {kPiix},
                  "/proc/ioports cannot be read, so whose ports these are is unknown"}),
    [](const ::testing::TestParamInfo<OwnerCase>& param) { return param.param.name; });

}  // namespace
