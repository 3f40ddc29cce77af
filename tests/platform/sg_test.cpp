// SPDX-License-Identifier: MIT
// The Linux SCSI pass-through: what a request's result means, and the nodes
// it refuses to open.  The pass-through to a real drive is tested in the
// QEMU machine that has the kernel's drivers loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux.h"
#include "tests/support/run.h"

namespace {

struct ClassifyCase {
    const char* what;
    uint8_t status;
    uint16_t host, driver;
    int32_t residual;
    uint32_t senseWritten;
    uint8_t outcome;
    uint32_t moved;  // of 1072 bytes asked for
    uint8_t senseLength;
};

const ClassifyCase kClassifyCases[] = {
    {"good, everything moved", 0x00, 0, 0, 0, 0, kSgGood, 1072, 0},
    {"good, short reply", 0x00, 0, 0, 1040, 0, kSgGood, 32, 0},
    {"good, odd residual", 0x00, 0, 0, 1, 0, kSgGood, 1071, 0},
    {"residual below zero: no more than asked", 0x00, 0, 0, -4, 0, kSgGood, 1072, 0},
    {"residual beyond the transfer: nothing", 0x00, 0, 0, 5000, 0, kSgGood, 0, 0},
    {"check condition with sense", 0x02, 0, 0x08, 1072, 18, kSgCheckCondition, 0, 18},
    {"check condition, sense longer than kept", 0x02, 0, 0x08, 1072, 96, kSgCheckCondition, 0,
     kSgSenseBytes},
    {"check condition without sense", 0x02, 0, 0, 1072, 0, kSgCheckCondition, 0, 0},
    {"kernel time-out (host)", 0x00, 0x03, 0, 1072, 0, kSgTimedOut, 0, 0},
    {"kernel time-out (driver)", 0x00, 0, 0x06, 1072, 0, kSgTimedOut, 0, 0},
    {"aborted", 0x00, 0x05, 0, 1072, 0, kSgAborted, 0, 0},
    {"reset", 0x00, 0x08, 0, 1072, 0, kSgAborted, 0, 0},
    {"task aborted", 0x40, 0, 0, 1072, 0, kSgAborted, 0, 0},
    {"no connection: gone", 0x00, 0x01, 0, 1072, 0, kSgDeviceGone, 0, 0},
    {"bad target: gone", 0x00, 0x04, 0, 1072, 0, kSgDeviceGone, 0, 0},
    {"host error", 0x00, 0x07, 0, 1072, 0, kSgTransportError, 0, 0},
    {"host error over a check condition", 0x02, 0x07, 0x08, 1072, 18, kSgTransportError, 0, 18},
    {"driver error", 0x00, 0, 0x04, 1072, 0, kSgTransportError, 0, 0},
    {"driver error with sense", 0x00, 0, 0x24, 1072, 0, kSgTransportError, 0, 0},
    // The kernel's suggestion bits above the low nibble say nothing of the outcome.
    {"driver sense with suggestion bits", 0x02, 0, 0x28, 1072, 18, kSgCheckCondition, 0, 18},
    {"driver time-out with suggestion bits", 0x00, 0, 0x26, 1072, 0, kSgTimedOut, 0, 0},
    {"busy", 0x08, 0, 0, 1072, 0, kSgOtherStatus, 0, 0},
    {"reservation conflict", 0x18, 0, 0, 1072, 0, kSgOtherStatus, 0, 0},
};

TEST(SgClassify, EveryOutcome) {
    for (const ClassifyCase& c : kClassifyCases) {
        SCOPED_TRACE(c.what);
        SgRequest request = {};
        request.dataLength = 1072;
        request.error = 99;
        SgClassify(&request, c.status, c.host, c.driver, c.residual, c.senseWritten);
        EXPECT_EQ(request.outcome, c.outcome);
        EXPECT_EQ(request.moved, c.moved);
        EXPECT_EQ(request.senseLength, c.senseLength);
        EXPECT_EQ(request.residual, c.residual);
        EXPECT_EQ(request.scsiStatus, c.status);
        EXPECT_EQ(request.hostStatus, c.host);
        EXPECT_EQ(request.driverStatus, c.driver);
        EXPECT_EQ(request.error, 0);
    }
}

TEST(SgClassify, NoDataMovesNothing) {
    SgRequest request = {};
    SgClassify(&request, 0, 0, 0, 0, 0);
    EXPECT_EQ(request.outcome, kSgGood);
    EXPECT_EQ(request.moved, 0u);
}

std::string OpenOutput(const std::string& path, int* result, PassOpenFailure* failure) {
    SgDevice device;
    testing::internal::CaptureStdout();
    *result = SgOpen(path.c_str(), &device, failure);
    std::string out = testing::internal::GetCapturedStdout();
    if (*result == 0) SgClose(&device);
    EXPECT_EQ(device.fd, -1);
    return out;
}

// Each refusal says why on its line, and tells its caller which kind it was.
TEST(SgOpen, RefusesWhatIsNoScsiDevice) {
    TempDir dir;
    WriteFileBytes(dir / "file", "not a device");
    const std::string longName = "/dev/" + std::string(200, 'x');
    using F = PassOpenFailure;
    const struct {
        std::string path, line;
        PassOpenFailure failure;
    } cases[] = {
        {"/dev/null", "/dev/null is not a SCSI generic or CD/DVD device\n", F::kNotDrive},
        {dir / "file", dir / "file is not a SCSI generic or CD/DVD device\n", F::kNotDrive},
        {dir.path(), dir.path() + " is not a SCSI generic or CD/DVD device\n", F::kNotDrive},
        {dir / "missing", "can't open device " + dir / "missing" + ": no such device\n",
         F::kNoSuchName},
        {dir / "file/below", "can't open device " + dir / "file/below" + ": Not a directory\n",
         F::kNoSuchName},
        {longName, "can't open device " + longName.substr(0, 64) + "...: name too long\n",
         F::kNoSuchName},
        // control bytes as \xHH, bytes from 0x80 on as given
        {"/dev/\x1b]0;t\x07\n\x7f\xc3\xa9",
         "can't open device /dev/\\x1B]0;t\\x07\\x0A\\x7F\xc3\xa9: no such device\n", F::kNoSuchName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int result = 0;
        PassOpenFailure failure = F::kNone;
        EXPECT_EQ(OpenOutput(c.path, &result, &failure), c.line);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(failure, c.failure);
    }
}

// A sysfs tree of three SG devices made in an order that is neither theirs
// nor the reverse nor that of their names (sg10 before sg2): the list is in
// the order of the numbers, each with the block device behind it.
TEST(SgListDevices, ListsSgNodesInOrder) {
    TempDir sys;
    const std::string generic = sys / "class/scsi_generic";
    for (const char* dir : {"class", "class/scsi_generic", "class/scsi_generic/sg1",
                            "class/scsi_generic/sg1/device", "class/scsi_generic/sg1/device/block",
                            "class/scsi_generic/sg1/device/block/sr0", "class/scsi_generic/sg10",
                            "class/scsi_generic/sg10/device", "class/scsi_generic/sg2",
                            "class/scsi_generic/sg2/device", "class/scsi_generic/sg2/device/block",
                            "class/scsi_generic/sg2/device/block/sda"})
        ASSERT_EQ(mkdir((sys / dir).c_str(), 0755), 0) << dir;
    WriteFileBytes(generic + "/version", "not a device");
    SgNodeInfo list[8];
    testing::internal::CaptureStdout();
    int count = SgListDevices(sys.path().c_str(), list, 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(count, 3);
    const char* const want[3][2] = {{"/dev/sg1", "/dev/sr0"}, {"/dev/sg2", "/dev/sda"}, {"/dev/sg10", ""}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(list[i].node, want[i][0]) << i;
        EXPECT_STREQ(list[i].blockNode, want[i][1]) << i;
    }
}

// Without the sg driver sysfs has no scsi_generic class: no devices; without
// sysfs itself the list cannot be read.
TEST(SgListDevices, NoDriverAndNoSysfs) {
    TempDir sys;
    ASSERT_EQ(mkdir((sys / "class").c_str(), 0755), 0);
    SgNodeInfo list[1];
    testing::internal::CaptureStdout();
    EXPECT_EQ(SgListDevices(sys.path().c_str(), list, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string none = sys / "none";
    testing::internal::CaptureStdout();
    EXPECT_EQ(SgListDevices(none.c_str(), list, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "can't list SCSI generic devices: " + none + " is not mounted\n");
}

}  // namespace

// What a node hangs on: the SCSI host above its device in sysfs (its
// proc_name the driver) and the nearest USB device above the host.
TEST(SgAttachment, UsbBridgeAboveTheScsiHost) {
    TempDir sys;
    const std::string usb = "devices/pci0000:00/0000:00:1d.0/usb1/1-1";
    const std::string usbDevice = usb + "/1-1:1.0/host2/target2:0:0/2:0:0:0";
    const std::string ataDevice = "devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0";
    const std::string uasDevice = "devices/platform/dummy_hcd.0/usb2/2-1/2-1:1.0/host3/target3:0:0/3:0:0:0";
    for (const std::string& d : {usbDevice, ataDevice, uasDevice, std::string("class/scsi_generic/sg1"),
                                 std::string("class/scsi_generic/sg0"), std::string("class/block/sr1"),
                                 std::string("class/scsi_host/host1"), std::string("class/scsi_host/host2"),
                                 std::string("class/scsi_host/host3")})
        for (size_t at = d.find('/'); ; at = d.find('/', at + 1)) {
            std::string part = sys / d.substr(0, at);
            ASSERT_TRUE(mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) << part;
            if (at == std::string::npos) break;
        }
    WriteFileBytes(sys / usb + "/idVendor", "1209\n");
    WriteFileBytes(sys / usb + "/idProduct", "4f50\n");
    WriteFileBytes(sys / "class/scsi_host/host1/proc_name", "ata_piix\n");
    WriteFileBytes(sys / "class/scsi_host/host2/proc_name", "usb-storage\n");
    WriteFileBytes(sys / "class/scsi_host/host3/proc_name", "uas\n");
    ASSERT_EQ(symlink((sys / usbDevice).c_str(), (sys / "class/scsi_generic/sg1/device").c_str()), 0);
    ASSERT_EQ(symlink((sys / ataDevice).c_str(), (sys / "class/scsi_generic/sg0/device").c_str()), 0);
    ASSERT_EQ(symlink((sys / uasDevice).c_str(), (sys / "class/block/sr1/device").c_str()), 0);
    const struct {
        const char* node;
        bool usb, usbId;
        const char* driver;
    } cases[] = {
        {"/dev/sg1", true, true, "usb-storage"},
        {"/dev/sr1", true, false, "uas"},  // a bridge of no ID sysfs shows
        {"/dev/sg0", false, false, ""},    // libata: no bridge
        {"/dev/sg7", false, false, ""},    // no such device
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        PassAttachment a;
        EXPECT_EQ(SgAttachment(sys.path().c_str(), c.node, &a), c.usb);
        EXPECT_EQ(a.usb, c.usb);
        EXPECT_EQ(a.usbId, c.usbId);
        EXPECT_STREQ(a.driver, c.driver);
        if (c.usbId) {
            EXPECT_EQ(a.vendor, 0x1209);
            EXPECT_EQ(a.product, 0x4f50);
        }
    }
}
