// SPDX-License-Identifier: MIT
// The transport through the pass-through, against a scripted one whose
// requests end as the Linux kernel reports them (platform/linux/linux.h): what each
// way a request can end prints and returns, the lengths from the residual,
// the time-outs handed to the system, and a key pressed while a command is
// in flight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "atapi/packet.h"
#include "atapi/ports.h"
#include "atapi/drive.h"
#include "driver/fwid.h"
#include "driver/fwopx.h"
#include "driver/json.h"
#include "driver/readiness.h"
#include "driver/settings.h"
#include "platform/platform.h"
#include "image/databuffer.h"
#include "platform/linux/linux.h"
#include "platform/passthrough.h"
#include "tests/atapi/scripted_device.h"
#include "tests/support/run.h"
#include "update/update.h"

// ---- the scripted pass-through -------------------------------------------

namespace fake {

struct Sent {
    std::vector<uint8_t> cdb;
    uint8_t direction;
    uint32_t dataLength, timeoutMs;
    std::vector<uint8_t> dataOut;
};

// How the "kernel" ends each request; the default: good, everything moved.
std::function<void(SgRequest*)> respond;
int waits;  // SgWait calls that find the request still in flight
int startError;  // the call that sends the request fails with this errno
std::vector<Sent> sent;
bool openFails;
std::vector<SgNodeInfo> devices;  // what SgListDevices finds
std::string refused;              // the one node SgOpen refuses
std::vector<PassDeviceEntry> known;  // what the kernel has on record
std::string usbNode;                  // the node behind a USB bridge 1209:4f50 (usb-storage)
std::string hung;  // the one node whose requests end only when the kernel gives up, much later

void Reset() {
    respond = [](SgRequest* r) { SgClassify(r, 0, 0, 0, 0, 0); };
    waits = 0;
    startError = 0;
    sent.clear();
    openFails = false;
    devices.clear();
    refused.clear();
    known.clear();
    usbNode.clear();
    hung.clear();
}

// A reply of these bytes to a data-in request; the residual says the rest
// did not come.
std::function<void(SgRequest*)> Reply(std::vector<uint8_t> bytes) {
    return [bytes](SgRequest* r) {
        if (!bytes.empty())
            std::memcpy(r->data, bytes.data(), bytes.size() < r->dataLength ? bytes.size() : r->dataLength);
        SgClassify(r, 0, 0, 0, static_cast<int32_t>(r->dataLength - bytes.size()), 0);
    };
}

std::function<void(SgRequest*)> Ends(uint8_t status, uint16_t host, uint16_t driver,
                                     std::vector<uint8_t> sense = {}) {
    return [=](SgRequest* r) {
        if (!sense.empty()) std::memcpy(r->sense, sense.data(), sense.size());
        SgClassify(r, status, host, driver, static_cast<int32_t>(r->dataLength),
                   static_cast<uint32_t>(sense.size()));
    };
}

// The call that collects the reply fails with this errno.
std::function<void(SgRequest*)> Fails(int error) {
    return [=](SgRequest* r) { SgCallFailed(r, error); };
}

// A drive of the header file's model that keeps what it is written,
// answers the read-back with it and reports revision 1.10 after the commit;
// refuseDownload: Program Change ends with 05/26/00.
struct FlashDrive {
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x21000, 0xFF);
    std::string revision;
    bool refuseDownload;
    bool commitKept = false;  // the commit answered GOOD, the old firmware kept
    FlashDrive(const char* before, bool refuse) : revision(before), refuseDownload(refuse) {}
    void Respond(SgRequest* r) {
        const uint32_t address = uint32_t{r->cdb[3]} << 16 | uint32_t{r->cdb[4]} << 8 | r->cdb[5];
        switch (r->cdb[0]) {
        case 0x00:  // no disc in the drive: not ready, medium not present
            return Ends(2, 0, 8, {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0})(r);
        case 0x12: {
            std::vector<uint8_t> id(36, ' ');
            id[0] = 0x05;
            std::memcpy(&id[8], "OPXMEDIADVD-ROM OPX4DISC", 24);
            std::memcpy(&id[32], revision.data(), 4);
            return Reply(id)(r);
        }
        case 0xFB:
            if (refuseDownload)
                return Ends(2, 0, 8, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x26, 0})(r);
            break;
        case 0xEA:
            std::memcpy(flash.data() + address, r->data + 48, r->dataLength - 48);
            break;
        case 0xE8: {
            const size_t chunk = r->dataLength - 48;
            std::vector<uint8_t> reply(48 + chunk, 0);
            std::copy_n(flash.data() + address, chunk, reply.data() + 48);
            return Reply(reply)(r);
        }
        case 0xF5:
            if (!commitKept) revision = "1.10";
            break;
        }
        SgClassify(r, 0, 0, 0, 0, 0);
    }
};

}  // namespace fake

// The scripted drive: one request at a time, answered in the kernel's terms.
struct PassDevice {
    std::string node;
    SgRequest request;
};

Result FakePassOpen(void*, const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNone;
    if (name == fake::refused) {
        Print("can't open device %s: permission denied\n", name);
        *failure = PassOpenFailure::kNotAllowed;
        return Result::kFailed;
    }
    if (fake::openFails) {
        *failure = PassOpenFailure::kOther;
        return Result::kFailed;
    }
    *device = new PassDevice{name, {}};
    return Result::kDone;
}
void FakePassClose(PassDevice* device) { delete device; }
Result FakePassDropPrivileges(void*) { return Result::kDone; }
bool FakePassMountPoint(PassDevice*, char*, size_t) { return false; }
bool FakePassSimulatedDrive(void*, const char*) { return false; }
Result FakePassStart(PassDevice* device, const PassRequest* request, PassOutcome* outcome) {
    const uint8_t direction = request->direction == PassDirection::kToDevice     ? kSgToDevice
                              : request->direction == PassDirection::kFromDevice ? kSgFromDevice
                                                                                 : kSgNoData;
    fake::Sent s = {std::vector<uint8_t>(request->cdb, request->cdb + request->cdbLength),
                    direction, request->dataLength, request->timeoutMs, {}};
    if (direction == kSgToDevice)
        s.dataOut.assign(request->data, request->data + request->dataLength);
    fake::sent.push_back(s);
    device->request = SgRequest{};
    device->request.cdb = request->cdb;
    device->request.cdbLength = request->cdbLength;
    device->request.direction = direction;
    device->request.data = request->data;
    device->request.dataLength = request->dataLength;
    device->request.timeoutMs = request->timeoutMs;
    if (fake::startError == 0) return Result::kDone;
    SgCallFailed(&device->request, fake::startError);
    SgPassOutcome(&device->request, device->node.c_str(), outcome);
    return Result::kFailed;
}
bool FakePassWait(PassDevice* device, PassOutcome* outcome, uint32_t) {
    if (fake::waits > 0) {
        --fake::waits;
        return false;
    }
    static int hungWaits = 0;
    if (device->node == fake::hung && ++hungWaits < 100000) return false;
    if (device->node == fake::hung) fake::respond = fake::Ends(0, 3, 0);
    fake::respond(&device->request);
    SgPassOutcome(&device->request, device->node.c_str(), outcome);
    return true;
}
Result FakePassListDevices(void*, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    *count = static_cast<uint32_t>(fake::devices.size());
    for (uint32_t i = 0; i < *count && i < max; ++i) {
        list[i] = PassDeviceEntry{};
        std::snprintf(list[i].name, sizeof list[i].name, "%s", fake::devices[i].node);
        std::snprintf(list[i].secondName, sizeof list[i].secondName, "%s", fake::devices[i].blockNode);
    }
    return Result::kDone;
}

bool FakePassAttachmentOf(void*, const char* name, PassAttachment* a) {
    *a = PassAttachment();
    if (fake::usbNode != name) return false;
    *a = PassAttachment{true, true, 0x1209, 0x4f50, "usb-storage"};
    return true;
}

Result FakePassListKnownDrives(void*, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    *count = static_cast<uint32_t>(fake::known.size());
    for (uint32_t i = 0; i < *count && i < max; ++i) list[i] = fake::known[i];
    return Result::kDone;
}

const PassThrough kFakePassThrough = {
    nullptr,           FakePassOpen,        FakePassClose,
    FakePassDropPrivileges, FakePassStart, FakePassWait,
    FakePassMountPoint, FakePassListDevices, FakePassListKnownDrives,
    FakePassSimulatedDrive,  FakePassAttachmentOf,
};

// The test's run on the scripted machine, its pass-through the scripted drive.
void StartRun() {
    scripted::StartTestRun();
    scripted::TestMachine()->pass = &kFakePassThrough;
}

// ---- the tests ------------------------------------------------------------

namespace {

class SgTransport : public ::testing::Test {
protected:
    void SetUp() override {
        StartRun();
        fake::Reset();
        ASSERT_EQ(OpenPassDrive("/dev/sg1", scripted::TestRun(), scripted::TestDrive()),
                  Result::kDone);
        scripted::StartCapture();
    }
    void TearDown() override {
        scripted::StopCapture();
        CloseDrive(scripted::TestDrive());
        StartRun();
    }
};

const uint8_t kInquiry[12] = {0x12, 0, 0, 0, 36};
const uint8_t kProgramChange[12] = {0xFB, 0, 0, 0, 0, 0, 0, 0, 8};
const uint8_t kSync[12] = {0xF5, 0, 0, 0, 0x10, 0, 0, 2};
const uint8_t kRead[12] = {0xE8, 0, 0, 0, 0x10, 0, 0, 4, 0x30};

struct Case {
    const char* what;
    const uint8_t* packet;
    uint32_t timeout;    // ticks given to ExecutePacket
    uint32_t out, in;    // data-out length (capacity the same), data-in capacity
    std::function<void(SgRequest*)> respond;
    int result;
    uint32_t length;     // data-in length afterwards
    std::string output;
    uint32_t kernelTimeoutMs;
    int startError = 0;  // the call that sends it fails with this errno
};

TEST_F(SgTransport, EveryWayARequestEnds) {
    const std::vector<uint8_t> fixed = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x26, 0x00};
    const std::vector<uint8_t> descriptor = {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 0};
    // Deferred, with reserved bits set beside the key, and an information
    // descriptor whose bytes stand where fixed-format data keep ASC and ASCQ.
    const std::vector<uint8_t> deferred = {0x73, 0xE6, 0x29, 0x04, 0, 0, 0, 0x0C, 0x00, 0x0A,
                                           0x80, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const Case cases[] = {
        {"data-in, all of it", kInquiry, 1000, 0, 36, fake::Reply(std::vector<uint8_t>(36, 'Q')),
         1, 36, "", 10000},
        {"data-out", kProgramChange, 1000, 8, 0, nullptr, 2, 0, "", 20000},
        {"no data, the commit's three minutes", kSync, 18000, 0, 0, nullptr, 0, 0, "", 180000},
        {"short reply: transfer length less residual", kRead, 1000, 0, 0x430,
         fake::Reply(std::vector<uint8_t>(32, 1)), 1, 32, "", 10000},
        {"odd residual", kRead, 1000, 0, 0x430, fake::Reply(std::vector<uint8_t>(1071, 1)), 1,
         1071, "", 10000},
        {"no data came at all", kRead, 1000, 0, 0x430, fake::Reply({}), 0, 0, "", 10000},
        {"dots: one per 4096 bytes moved", kRead, 1000, 0, 0x4000,
         fake::Reply(std::vector<uint8_t>(0x3000, 1)), 1, 0x3000, "...", 10000},
        {"check condition, fixed sense", kProgramChange, 1000, 8, 0, fake::Ends(2, 0, 8, fixed),
         -1, 0, "(SKey,ASC,ASCQ)=(05,26,00) ", 20000},
        {"check condition, descriptor sense", kRead, 1000, 0, 0x430,
         fake::Ends(2, 0, 8, descriptor), -1, 0, "(SKey,ASC,ASCQ)=(03,11,00) ", 10000},
        {"check condition, deferred descriptor sense", kRead, 1000, 0, 0x430,
         fake::Ends(2, 0, 8, deferred), -1, 0, "(SKey,ASC,ASCQ)=(06,29,04) ", 10000},
        // Bit 0 of the status byte is reserved: 03 is CHECK CONDITION, 01 GOOD.
        {"status 03, check condition", kProgramChange, 1000, 8, 0, fake::Ends(3, 0, 8, fixed), -1,
         0, "(SKey,ASC,ASCQ)=(05,26,00) ", 20000},
        {"status 01, good", kInquiry, 1000, 0, 36, 
         [](SgRequest* r) { SgClassify(r, 1, 0, 0, 0, 0); }, 1, 36, "", 10000},
        {"check condition, no sense", kSync, 18000, 0, 0, fake::Ends(2, 0, 0), -1, 0,
         "(SKey,ASC,ASCQ)=(00,00,00) ", 180000},
        {"kernel time-out", kSync, 18000, 0, 0, fake::Ends(0, 3, 0), -1, 0,
         "kernel timeout: no end after 180 s, the kernel aborted the command\n", 180000},
        // A dead drive keeps the kernel's error handling busy past the
        // time-out: the line says how long the command really took.
        {"kernel time-out after 330 s", kInquiry, 1000, 0, 36,
         [](SgRequest* r) {
             SgClassify(r, 0, 3, 0, static_cast<int32_t>(r->dataLength), 0);
             r->durationMs = 330400;
         },
         -1, 0, "kernel timeout: no end after 330 s, the kernel aborted the command\n", 10000},
        {"aborted", kInquiry, 1000, 0, 36, fake::Ends(0, 5, 0), -1, 0,
         "aborted: the kernel or the drive broke the command off (host status 05, status 00)\n",
         10000},
        {"host error", kInquiry, 1000, 0, 36, fake::Ends(0, 7, 0), -1, 0,
         "transport error: host status 07, driver status 00\n", 10000},
        {"driver error", kProgramChange, 1000, 8, 0, fake::Ends(0, 0, 4), -1, 0,
         "transport error: host status 00, driver status 04\n", 20000},
        {"device vanished", kRead, 1000, 0, 0x430, fake::Fails(ENODEV), -1, 0,
         "device gone: /dev/sg1 is no longer there\n", 10000},
        // The call itself fails (write() or SG_IO): no byte moved, no dots.
        {"the call that sends it fails", kRead, 1000, 0, 0x4000, nullptr, -1, 0,
         "the kernel refused the command: Input/output error\n", 10000, EIO},
        {"the call that sends it finds the device gone", kProgramChange, 1000, 8, 0, nullptr, -1,
         0, "device gone: /dev/sg1 is no longer there\n", 20000, ENXIO},
        {"busy", kInquiry, 1000, 0, 36, fake::Ends(8, 0, 0), -1, 0, "status 08 from the drive\n",
         10000},
        {"vendor opcode without CAP_SYS_RAWIO", kProgramChange, 1000, 8, 0,
         fake::Fails(EPERM), -1, 0,
         "the kernel refused the command: root (CAP_SYS_RAWIO) is needed for vendor commands\n",
         20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        if (c.respond) fake::respond = c.respond;
        fake::startError = c.startError;
        std::vector<uint8_t> out(c.out, 0x5A), in(c.in, 0xEE);
        DataBuffer outBuffer = {c.out, c.out, out.data()};
        DataBuffer inBuffer = {c.in, 0x77, in.data()};
        scripted::StartCapture();
        int result = scripted::Execute(c.timeout, c.packet, c.out ? &outBuffer : nullptr,
                                       c.in ? &inBuffer : nullptr);
        EXPECT_EQ(scripted::StopCapture(), c.output);
        EXPECT_EQ(result, c.result);
        if (c.in) {
            EXPECT_EQ(inBuffer.length, c.length);
        }
        ASSERT_EQ(fake::sent.size(), 1u);
        const fake::Sent& s = fake::sent[0];
        EXPECT_EQ(s.cdb, std::vector<uint8_t>(c.packet, c.packet + 12));
        EXPECT_EQ(s.timeoutMs, c.kernelTimeoutMs);
        EXPECT_EQ(s.direction, c.out ? kSgToDevice : c.in ? kSgFromDevice : kSgNoData);
        EXPECT_EQ(s.dataLength, c.out ? c.out : c.in);
        if (c.out) {
            EXPECT_EQ(s.dataOut, out);
        }
        // What the drive did not send reads as zeros, never as what the
        // storage held before.
        for (uint32_t i = c.length; i < c.in; ++i) ASSERT_EQ(in[i], 0) << "byte " << i;
        // No port is ever touched.
        EXPECT_TRUE(scripted::Log().empty());
    }
}

TEST_F(SgTransport, DebugModeShowsThePacketAndTheDataPhase) {
    scripted::TestRun()->mode = RunMode::kDebug;
    std::vector<uint8_t> in(36);
    DataBuffer inBuffer = {36, 0, in.data()};
    fake::respond = fake::Reply(std::vector<uint8_t>(36, 'Q'));
    EXPECT_EQ(scripted::Execute(1000, kInquiry, nullptr, &inBuffer), 1);
    uint8_t vendor[8] = {};
    DataBuffer outBuffer = {8, 8, vendor};
    fake::respond = fake::Ends(2, 0, 8, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0});
    EXPECT_EQ(scripted::Execute(1000, kProgramChange, &outBuffer, nullptr), -1);
    EXPECT_EQ(scripted::StopCapture(),
              "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n"
              "12,00,00,00,24,00,00,00,00,00,00,00,\n"
              " R[E:24,L:24,A:24] "
              "\n 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,\n"
              "FB,00,00,00,00,00,00,00,08,00,00,00,\n"
              "(SKey,ASC,ASCQ)=(05,20,00) ");
}

TEST_F(SgTransport, AKeyWhileTheCommandIsInFlightEndsTheRun) {
    EXPECT_EXIT(
        {
            fake::waits = 1000000;
            scripted::PressKeys(1, 5);
            scripted::StartCapture();
            scripted::Execute(18000, kSync, nullptr, nullptr);
            scripted::EndTheRun();
        },
        ::testing::ExitedWithCode(1), "user break~\\] exit 1 keys left 0 writes 0");
}

TEST_F(SgTransport, ADryRunSendsNothing) {
    scripted::TestRun()->mode = RunMode::kDryRun;
    EXPECT_EQ(scripted::Execute(1000, kSync, nullptr, nullptr), 0);
    EXPECT_TRUE(fake::sent.empty());
}

// A drive that answers every Read Microcode with 32 bytes: the read-back
// comes out shorter than the image and the run ends in the length message,
// nothing committed.
TEST_F(SgTransport, ShortReadRepliesEndInTheLengthMessage) {
    fake::respond = [](SgRequest* r) {
        if (r->cdb[0] == 0xE8) {
            fake::Reply(std::vector<uint8_t>(32, 0))(r);
        } else {
            SgClassify(r, 0, 0, 0, 0, 0);
        }
    };
    const uint32_t imageSize = 0x21000;
    std::vector<uint8_t> transferBytes(0x430), imageBytes(imageSize, 0xFF), readBytes(imageSize);
    DataBuffer transfer = {0x430, 48, transferBytes.data()};
    DataBuffer image = {imageSize, imageSize, imageBytes.data()};
    DataBuffer readBack = {imageSize, 0, readBytes.data()};
    const UpdateParameters parameters = {0x1000, 0, 0, 0, nullptr, nullptr};  // the defaults
    EXPECT_EQ(UpdateFirmware(scripted::TestDrive(), &transfer, &image, &readBack, &parameters),
              Result::kFailed);
    std::string out = scripted::StopCapture();
    EXPECT_NE(out.find("ReadMicrocodeCommand 0.00s success\nVerify length not equ 21000 "), std::string::npos)
        << out;
    for (const fake::Sent& s : fake::sent) EXPECT_NE(s.cdb[0], 0xF5) << "committed";
}

// fwid --scan: one line for each device, whether it answers, refuses the
// open or fails its INQUIRY.
TEST_F(SgTransport, ScanShowsEveryDeviceAndWhyOneDoesNotAnswer) {
    fake::devices = {{"/dev/sg0", "/dev/sda"}, {"/dev/sg1", "/dev/sr0"}, {"/dev/sg2", ""},
                     {"/dev/sg3", "/dev/sr1"}};
    fake::refused = "/dev/sg2";
    fake::usbNode = "/dev/sg1";
    fake::respond = [](SgRequest* r) {
        static int n = 0;
        std::vector<uint8_t> id(36, ' ');
        id[0] = n == 0 ? 0x00 : 0x05;
        std::memcpy(&id[8], n == 0 ? "ATA" : "QEMU\x01", n == 0 ? 3 : 5);
        std::memcpy(&id[16], n == 0 ? "QEMU HARDDISK" : "QEMU DVD-ROM", n == 0 ? 13 : 12);
        std::memcpy(&id[32], "2.5+", 4);
        if (n++ < 2) {
            fake::Reply(id)(r);
        } else {
            fake::Ends(0, 7, 0)(r);
        }
    };
    char program[] = "fwid", scan[] = "--scan";
    char* argv[] = {program, scan, nullptr};
    EXPECT_EQ(FwidMain(argv, scripted::TestMachine()), 0);
    EXPECT_EQ(scripted::StopCapture(),
              "/dev/sg0  /dev/sda  type 00  ATA      QEMU HARDDISK    2.5+\n"
              "/dev/sg1  /dev/sr0  type 05  QEMU.    QEMU DVD-ROM     2.5+  CD/DVD drive  via USB 1209:4f50\n"
              "/dev/sg2  -         can't open device /dev/sg2: permission denied\n"
              "/dev/sg3  /dev/sr1  transport error: host status 07, driver status 00\nError\n");
    // INQUIRY only, to the three that opened.
    ASSERT_EQ(fake::sent.size(), 3u);
    for (const fake::Sent& s : fake::sent) EXPECT_EQ(s.cdb[0], 0x12);
}

// Through the kernel: TEST UNIT READY takes a pending unit attention (or a
// drive becoming ready) before the download, at most three times more;
// "no medium" and any other answer end it.  Nothing is printed.  After the
// commit the drive is asked until it answers, and shown with its revision.
TEST_F(SgTransport, UnitAttentionTakenBeforeAndDriveShownAfter) {
    auto Sense = [](uint8_t key, uint8_t asc, uint8_t ascq) {
        return fake::Ends(2, 0, 8, {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq});
    };
    const auto good = fake::Ends(0, 0, 0);
    const auto reset = Sense(0x06, 0x29, 0x00);
    const struct {
        const char* what;
        std::vector<std::function<void(SgRequest*)>> answers;  // one per TEST UNIT READY
        size_t sent;
        size_t pauses;  // a second's wait: only for a drive becoming ready
        bool ready;     // the last one GOOD: a disc is in
    } cases[] = {
        {"ready", {good}, 1, 0, true},
        {"reset once", {reset, good}, 2, 0, true},
        {"reset for ever", {reset, reset, reset, reset, reset, reset}, 4, 0, false},
        {"becoming ready", {Sense(0x02, 0x04, 0x01), good}, 2, 1, true},
        {"no medium", {Sense(0x02, 0x3A, 0x00), good}, 1, 0, false},
        {"other", {Sense(0x05, 0x20, 0x00), good}, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::sent.clear();
        size_t n = 0;
        fake::respond = [&](SgRequest* r) { c.answers[n < c.answers.size() ? n++ : 0](r); };
        const size_t waits = scripted::KeyWaits();
        bool ready = !c.ready;
        EXPECT_EQ(ClearUnitAttention(scripted::TestDrive(), &ready), Result::kDone);
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(scripted::KeyWaits() - waits, c.pauses);
        ASSERT_EQ(fake::sent.size(), c.sent);
        for (const fake::Sent& t : fake::sent) EXPECT_EQ(t.cdb, std::vector<uint8_t>(12, 0));
    }
    EXPECT_EQ(scripted::StopCapture(), "");

    // After the commit: the reset reported, then ready, then INQUIRY.  A
    // drive that answers with its old revision where the files carry
    // another did not take the commit; the same revision flashed again is
    // no failure.
    const struct {
        const char* now;     // the revision the drive answers with
        const char* header;  // the files' revision
        Result shown;
    } commits[] = {
        {"1.10", "1.10", Result::kDone},
        {"1.00", "1.10", Result::kFailed},
        {"1.00", "1.00", Result::kDone},
    };
    for (const auto& c : commits) {
        SCOPED_TRACE(std::string(c.now) + " " + c.header);
        std::vector<uint8_t> id(36, ' ');
        id[0] = 0x05;
        std::memcpy(&id[8], "OPXMEDIADVD-ROM OPX4DISC", 24);
        std::memcpy(&id[32], c.now, 4);
        std::vector<uint8_t> before = id;
        std::memcpy(&before[32], "1.00", 4);
        std::vector<uint8_t> header(48, ' ');
        std::memcpy(&header[24], c.header, 4);
        fake::sent.clear();
        int turs = 0;
        fake::respond = [&](SgRequest* r) {
            if (r->cdb[0] == 0x12) return fake::Reply(id)(r);
            (turs++ == 0 ? reset : good)(r);
        };
        scripted::StartCapture();
        EXPECT_EQ(ShowDriveAfterCommit(scripted::TestDrive(), before.data(), header.data()),
                  c.shown);
        EXPECT_EQ(scripted::StopCapture(),
                  std::string("now: OPXMEDIA DVD-ROM OPX4DISC ") + c.now + " (before: 1.00)\n");
        ASSERT_EQ(fake::sent.size(), 3u);
        EXPECT_EQ(fake::sent[2].cdb[0], 0x12);
    }
    // After the commit: the reset reported, then ready, then INQUIRY; an
    // identification short of 36 bytes is no answer, and the drive is asked
    // again a second later.
    std::vector<uint8_t> id(36, ' ');
    id[0] = 0x05;
    std::memcpy(&id[8], "OPXMEDIADVD-ROM OPX4DISC1.10", 28);
    std::vector<uint8_t> before = id;
    std::memcpy(&before[32], "1.00", 4);
    const std::vector<uint8_t> cut(id.begin(), id.begin() + 35);
    std::vector<uint8_t> header(48, ' ');  // the files carry 1.10
    std::memcpy(&header[24], "1.10", 4);
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> replies;  // one per INQUIRY
        std::vector<uint8_t> opcodes;               // what the drive was sent
    } after[] = {
        {"whole reply", {id}, {0x00, 0x00, 0x12}},
        {"35 bytes, then whole", {cut, id}, {0x00, 0x00, 0x12, 0x00, 0x12}},
    };
    for (const auto& c : after) {
        SCOPED_TRACE(c.what);
        fake::sent.clear();
        size_t turs = 0, inquiries = 0;
        fake::respond = [&](SgRequest* r) {
            if (r->cdb[0] == 0x12) return fake::Reply(c.replies[inquiries++ % c.replies.size()])(r);
            (turs++ == 0 ? reset : good)(r);
        };
        scripted::StartCapture();
        EXPECT_EQ(ShowDriveAfterCommit(scripted::TestDrive(), before.data(), header.data()),
                  Result::kDone);
        EXPECT_EQ(scripted::StopCapture(), "now: OPXMEDIA DVD-ROM OPX4DISC 1.10 (before: 1.00)\n");
        std::vector<uint8_t> opcodes;
        for (const fake::Sent& t : fake::sent) opcodes.push_back(t.cdb[0]);
        EXPECT_EQ(opcodes, c.opcodes);
    }
    scripted::StartCapture();
}

// The sense the run keeps for its advice is the last command's: a unit
// attention (or any sense) of one command never stands for the end of the
// next, however that one ends.
TEST_F(SgTransport, EachCommandForgetsTheSenseOfTheOneBefore) {
    auto Sense = [](uint8_t key, uint8_t asc, uint8_t ascq) {
        return fake::Ends(2, 0, 8, {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq});
    };
    const struct {
        const char* what;
        std::function<void(SgRequest*)> next;  // how the second command ends
        int waits;                             // waits it stays in flight
        bool key;                              // a key pressed meanwhile
        bool sensed;
        uint8_t key0, asc, ascq;
    } cases[] = {
        {"good", fake::Ends(0, 0, 0), 0, false, false, 0, 0, 0},
        {"kernel time-out", fake::Ends(0, 3, 0), 0, false, false, 0, 0, 0},
        {"user break", fake::Ends(0, 0, 0), 1000, true, false, 0, 0, 0},
        {"its own sense", Sense(0x03, 0x0C, 0x00), 0, false, true, 0x03, 0x0C, 0x00},
    };
    CloseDrive(scripted::TestDrive());  // each row opens a drive of its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartRun();
        fake::Reset();
        ASSERT_EQ(OpenPassDrive("/dev/sg1", scripted::TestRun(), scripted::TestDrive()),
                  Result::kDone);
        Drive* drive = scripted::TestDrive();
        scripted::StartCapture();
        fake::respond = Sense(0x06, 0x29, 0x00);
        EXPECT_EQ(scripted::Execute(1000, kInquiry, nullptr, nullptr), -1);
        EXPECT_TRUE(drive->run->sensed);
        fake::respond = c.next;
        fake::waits = c.waits;
        if (c.key) scripted::PressKeys(1, 3);
        scripted::Execute(1000, kInquiry, nullptr, nullptr);
        scripted::StopCapture();
        EXPECT_EQ(drive->run->sensed, c.sensed);
        if (c.sensed) {
            EXPECT_EQ(drive->run->sense[0], c.key0);
            EXPECT_EQ(drive->run->sense[1], c.asc);
            EXPECT_EQ(drive->run->sense[2], c.ascq);
        }
        CloseDrive(drive);
    }
    StartRun();
    fake::Reset();
    ASSERT_EQ(OpenPassDrive("/dev/sg1", scripted::TestRun(), scripted::TestDrive()), Result::kDone);
    scripted::StartCapture();
}

// A drive that stays "becoming ready" after the commit is asked once a
// second for a minute of the drive's clock, then given up with the line
// that says what to do; a key ends that wait sooner.  Either way the update
// stays complete: no user break is left.
TEST_F(SgTransport, ADriveSilentAfterTheCommitIsGivenUpAfterAMinute) {
    fake::respond = fake::Ends(2, 0, 8, {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01});
    const struct {
        const char* what;
        size_t keyAfter;  // clock readings before a key is pressed; 0: none
        size_t sent;      // TEST UNIT READY commands
    } cases[] = {{"no key", 0, 60}, {"a key", 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scripted::Reset();
        fake::sent.clear();
        if (c.keyAfter != 0) scripted::PressKeys(1, c.keyAfter);
        const std::vector<uint8_t> before(48, ' ');
        scripted::StartCapture();
        EXPECT_EQ(ShowDriveAfterCommit(scripted::TestDrive(), before.data(), before.data()),
                  Result::kDone);
        EXPECT_EQ(scripted::StopCapture(),
                  "the drive has not answered since the commit: power-cycle it, then run fwid\n");
        EXPECT_FALSE(scripted::TestRun()->userBreak);
        EXPECT_EQ(scripted::KeysLeft(), 0);
        // one wait between two questions, each a second on the clock
        EXPECT_EQ(scripted::KeyWaits(), fake::sent.size());
        if (c.keyAfter == 0) {
            EXPECT_EQ(fake::sent.size(), c.sent);
            EXPECT_EQ(MachineTicks(scripted::TestMachine()), 6000u);
        } else {
            EXPECT_LT(fake::sent.size(), 10u);
        }
        for (const fake::Sent& t : fake::sent) EXPECT_EQ(t.cdb[0], 0x00);
    }
    scripted::StartCapture();
}

// A refused port path names the CD/DVD drives the kernel has on record, on
// standard error, without opening any of them.
TEST_F(SgTransport, RefusedPortsListTheKernelsDrives) {
    auto Entry = [](const char* name, const char* second, bool identified, uint8_t type,
                    const char* text) {
        PassDeviceEntry e = {};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        std::snprintf(e.secondName, sizeof e.secondName, "%s", second);
        e.identified = identified;
        e.identity[0] = type;
        std::memcpy(e.identity + 8, text, 28);
        return e;
    };
    const char* dvd = "OPXMEDIADVD-ROM OPX4DISC1.00";
    const struct {
        std::vector<PassDeviceEntry> known;
        std::string err;
    } cases[] = {
        {{Entry("/dev/sg0", "/dev/sda", true, 0x00, "ATA     QEMU HARDDISK   2.5+"),
          Entry("/dev/sg1", "/dev/sr0", true, 0x05, dvd), Entry("/dev/sg2", "", true, 0x05, dvd),
          Entry("/dev/sg3", "/dev/sr1", false, 0x05, dvd)},
         "use --device NODE; the kernel shows: /dev/sg1 (/dev/sr0) type 05 OPXMEDIA DVD-ROM OPX4DISC 1.00\n"
         "use --device NODE; the kernel shows: /dev/sg2 type 05 OPXMEDIA DVD-ROM OPX4DISC 1.00\n"},
        {{}, "use --device NODE; the kernel shows no CD/DVD drive (fwid --scan lists every SCSI "
             "generic device)\n"},
    };
    for (const auto& c : cases) {
        fake::known = c.known;
        fake::sent.clear();
        char program[] = "fwid", base[] = "-$20";
        char* argv[] = {program, base, nullptr};
        testing::internal::CaptureStderr();
        EXPECT_EQ(FwidMain(argv, scripted::TestMachine()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(scripted::StopCapture(),
                  "port base 20 refused: the ports below 100 are the PC's own (interrupt and DMA "
                  "controllers, timer); an IDE channel is e.g. -$1F0 or -$170\n");
        EXPECT_TRUE(fake::sent.empty());
        scripted::StartCapture();
    }
}

// fwid --scan: a node whose command the kernel does not end within its
// time-out (a dead LUN whose error handling takes minutes) is given up
// after its own time-out, and the scan goes on to the next.
TEST_F(SgTransport, ScanGivesEachNodeItsOwnTimeOut) {
    fake::devices = {{"/dev/sg0", "/dev/sr0"}, {"/dev/sg1", "/dev/sr1"}};
    fake::hung = "/dev/sg0";
    std::vector<uint8_t> id(36, ' ');
    id[0] = 0x05;
    std::memcpy(&id[8], "OPXMEDIADVD-ROM OPX4DISC1.00", 28);
    fake::respond = fake::Reply(id);
    scripted::SetClock(0, 10);  // each reading 0.1 s on
    char program[] = "fwid", scan[] = "--scan";
    char* argv[] = {program, scan, nullptr};
    EXPECT_EQ(FwidMain(argv, scripted::TestMachine()), 0);
    EXPECT_EQ(scripted::StopCapture(),
              "/dev/sg0  /dev/sr0  no answer within 11 s: the command is left to the system\nError\n"
              "/dev/sg1  /dev/sr1  type 05  OPXMEDIA DVD-ROM OPX4DISC 1.00  CD/DVD drive\n");
    EXPECT_EQ(fake::sent.size(), 2u);
}

TEST_F(SgTransport, ScanWithNoDevices) {
    char program[] = "fwid", scan[] = "--scan";
    char* argv[] = {program, scan, nullptr};
    EXPECT_EQ(FwidMain(argv, scripted::TestMachine()), 1);
    EXPECT_EQ(scripted::StopCapture(),
              "no SCSI generic devices (is the kernel's sg driver loaded? modprobe sg)\n");
}

// A directory holding an F/W file, a boot file and the header file of the
// scripted drive's model, the working directory while it lives; standard
// output is not captured meanwhile (each run captures its own).
struct UpdateInputs {
    TempDir dir;
    char cwd[4096] = {};
    UpdateInputs() {
        const std::string record = "S00E00004F50583444495343204657E6\nS10508001234AC\nS9030000FC\n";
        WriteFileBytes(dir / "FW.MOT", record);
        WriteFileBytes(dir / "BOOT.MOT", record);
        WriteFileBytes(dir / "HEADER.TXT", "OPXMEDIA\nDVD-ROM OPX4DISC\n1.10\nA01\n");
        EXPECT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(::chdir(dir.path().c_str()), 0);
        scripted::StopCapture();
    }
    ~UpdateInputs() {
        EXPECT_EQ(::chdir(cwd), 0);
        scripted::StartCapture();
    }
    UpdateInputs(const UpdateInputs&) = delete;
    UpdateInputs& operator=(const UpdateInputs&) = delete;
};
// What one run of fwopx in this process printed, advised and returned.
struct InProcessRun {
    int status;
    std::string out, err;
};

std::vector<char*> Arguments(std::vector<std::string>* args) {
    std::vector<char*> argv;
    for (std::string& a : *args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

InProcessRun RunFwopxHere(std::vector<std::string> args) {
    std::vector<char*> argv = Arguments(&args);
    scripted::StartCapture();
    testing::internal::CaptureStderr();
    InProcessRun run;
    run.status = FwopxMain(argv.data(), scripted::TestMachine());
    run.err = testing::internal::GetCapturedStderr();
    run.out = scripted::StopCapture();
    return run;
}

// A history line without its time of day, which moves on between runs.
std::string Timeless(std::string line) {
    const std::string key = "\"time\":\"";
    size_t from = line.find(key);
    if (from == std::string::npos) return line;
    from += key.size();
    return line.erase(from, line.find('"', from) - from);
}

// text with the first copy of part taken out.
std::string Without(std::string text, const std::string& part) {
    size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

// An update through the kernel with --json: its document names the node,
// the drive before and after, each step and, for a refusal, the drive's
// sense; the machine's history keeps one line for it.  The drive keeps what
// it is written and answers the read-back with it.
TEST_F(SgTransport, AnUpdateThroughTheKernelAsADocumentAndItsRecord) {
    struct UpdateCase {
        const char* what;
        bool refuseDownload;
        int status;
        const char* result;
        const char* before;
        const char* after;  // the revision after, "" none
        const char* failingStep;
        long long senseAsc;
        bool commitKept = false;  // the drive answers the commit and keeps its old firmware
        bool usb = false;  // the node behind a USB bridge
    };
    const UpdateCase kCases[] = {
        // A revision with a quote, an escape byte and a backslash: the
        // document has the bytes as the drive sent them, escaped.
        {"committed", false, 0, "committed", "1\"\x1b\\", "1.10", "", -1},
        {"download mode refused", true, 1, "failed", "1.00", "", "ProgramChangeCommand", 0x26, false,
         true},
        {"commit not taken", false, 1, "failed", "1.00", "1.00", "SynchronizeMicrocodeCommand", -1,
         true},
    };
    // The checks below report on standard output: the run alone is captured.
    UpdateInputs inputs;
    for (const UpdateCase& c : kCases) {
        SCOPED_TRACE(c.what);
        scripted::History()->clear();
        fake::usbNode = c.usb ? "/dev/sg1" : "";
        fake::FlashDrive drive(c.before, c.refuseDownload);
        drive.commitKept = c.commitKept;
        fake::respond = [&](SgRequest* r) { drive.Respond(r); };
        // One record: the rest of the image is erased on purpose.
        char a0[] = "fwopx", a1[] = "--json", a2[] = "--device", a3[] = "/dev/sg1", a4[] = "FW.MOT",
             a5[] = "BOOT.MOT", a6[] = "HEADER.TXT", a7[] = "--allow-gaps";
        char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
        scripted::StartCapture();
        testing::internal::CaptureStderr();
        EXPECT_EQ(FwopxMain(argv, scripted::TestMachine()), c.status);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = scripted::StopCapture();
        EXPECT_EQ(err.empty(), c.status == 0) << err;
        JsonDocument doc;
        ASSERT_TRUE(JsonParse(out.data(), out.size(), &doc)) << out;
        const JsonValue* root = &doc.values[0];
        const JsonDocument* in = &doc;  // the document text() reads
        auto text = [&](const JsonValue* object, const char* key) {
            const JsonValue* v = JsonMember(in, object, key);
            return v != nullptr && v->type == JsonType::kString ? v->text : std::string();
        };
        EXPECT_EQ(text(root, "result"), c.result);
        EXPECT_EQ(text(JsonMember(&doc, root, "attachment"), "node"), "/dev/sg1");
        const JsonValue* bridge = JsonMember(&doc, JsonMember(&doc, root, "attachment"), "usb_bridge");
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->type, c.usb ? JsonType::kObject : JsonType::kNull);
        EXPECT_EQ(text(bridge, "id"), c.usb ? "1209:4f50" : "");
        EXPECT_EQ(text(bridge, "driver"), c.usb ? "usb-storage" : "");
        EXPECT_EQ(text(JsonMember(&doc, root, "drive_before"), "revision"), c.before);
        EXPECT_EQ(text(JsonMember(&doc, root, "drive_after"), "revision"), c.after);
        EXPECT_EQ(text(root, "failing_step"), c.failingStep);
        const JsonValue* sense = JsonMember(&doc, root, "sense");
        const JsonValue* asc = JsonMember(&doc, sense, "asc");
        EXPECT_EQ(asc != nullptr ? asc->number : -1, c.senseAsc);
        // The history's one line says the same.
        const std::string& history = *scripted::History();
        ASSERT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
        JsonDocument line;
        ASSERT_TRUE(JsonParse(history.data(), history.size(), &line)) << history;
        in = &line;
        EXPECT_EQ(text(&line.values[0], "result"), c.result);
        EXPECT_EQ(text(JsonMember(&line, &line.values[0], "drive_before"), "revision"), c.before);
    }
}


// A run that starts while another waits on its drive, as a front end that
// runs fwopx twice in one process may start it, shares nothing with it:
// another program name, its own failure and advice, its own buffers and
// record; each prints, advises, records and writes exactly what it does
// alone.
TEST_F(SgTransport, ARunInsideAnotherSharesNothingWithIt) {
    struct NestedCase {
        const char* what;
        uint8_t during;  // the outer run's command the inner one starts in
        bool refuseDownload;
    };
    const NestedCase kCases[] = {
        {"in a download mode the drive refuses", 0xFB, true},
        {"in the first chunk of an update that commits", 0xEA, false},
    };
    const std::vector<std::string> outer = {"fwopx", "--device", "/dev/sg1", "--allow-gaps",
                                            "FW.MOT", "BOOT.MOT", "HEADER.TXT"};
    const std::vector<std::string> inner = {"/opt/FLASH.EXE", "FW.MOT", "BOOT.MOT", "NONE.TXT"};
    UpdateInputs inputs;
    const InProcessRun innerAlone = RunFwopxHere(inner);
    EXPECT_EQ(innerAlone.status, 1);
    EXPECT_NE(innerAlone.err.find("flash --check"), std::string::npos) << innerAlone.err;
    for (const NestedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        scripted::History()->clear();
        fake::FlashDrive aloneDrive("1.00", c.refuseDownload);
        fake::respond = [&](SgRequest* r) { aloneDrive.Respond(r); };
        const InProcessRun alone = RunFwopxHere(outer);
        const std::string aloneHistory = *scripted::History();
        EXPECT_EQ(std::count(aloneHistory.begin(), aloneHistory.end(), '\n'), 1) << aloneHistory;
        EXPECT_EQ(alone.status, c.refuseDownload ? 1 : 0);

        scripted::History()->clear();
        fake::FlashDrive drive("1.00", c.refuseDownload);
        int innerStatus = -1;
        fake::respond = [&](SgRequest* r) {
            if (r->cdb[0] == c.during && innerStatus == -1) {
                std::vector<std::string> args = inner;
                std::vector<char*> argv = Arguments(&args);
                innerStatus = FwopxMain(argv.data(), scripted::TestMachine());
            }
            drive.Respond(r);
        };
        const InProcessRun nested = RunFwopxHere(outer);
        EXPECT_EQ(innerStatus, innerAlone.status);
        EXPECT_EQ(nested.status, alone.status);
        EXPECT_NE(nested.out.find(innerAlone.out), std::string::npos) << nested.out;
        EXPECT_NE(nested.err.find(innerAlone.err), std::string::npos) << nested.err;
        EXPECT_EQ(Without(nested.out, innerAlone.out), alone.out);
        EXPECT_EQ(Without(nested.err, innerAlone.err), alone.err);
        EXPECT_EQ(Timeless(*scripted::History()), Timeless(aloneHistory));
        EXPECT_TRUE(drive.flash == aloneDrive.flash);
    }
}

}  // namespace
