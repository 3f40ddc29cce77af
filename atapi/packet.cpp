// One ATAPI packet command by polling the task-file registers: wait until
// the device is free, write the PACKET command, send the 12-byte packet,
// poll until it completes or asks for data, run the data phase, and fetch
// the sense data when the device reports CHECK.
#include "atapi/packet.h"

#include "atapi/pio.h"
#include "atapi/ports.h"
#include "platform/platform.h"

namespace {

enum : uint32_t { kRegisterWaitLimit = 1000, kSenseTimeout = 1000 };
enum : uint16_t { kMaxBlockBytes = 2352 };
enum : uint8_t {
    kCommandPacket = 0xA0, kSelectMaster = 0xA0, kSelectSlave = 0xB0,
    kCommandRequestSense = 0x03, kBsyDrq = kStatusBsy | kStatusDrq,
};
enum : uint32_t { kSenseBytes = 100 };
enum { kDryRun = 2 };

// REQUEST SENSE commands that may be open at once: the one a failing command
// starts, and one more when that one fails too.  A third is never sent.
enum { kMaxSenseDepth = 2 };

int16_t RunPacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                  DataBuffer* dataIn, int senseDepth);

// Fetches and prints the sense data of the command that just failed;
// senseDepth counts the REQUEST SENSE commands open, this one included.
void RunRequestSense(int senseDepth) {
    // Cleared first: when the command fails before any sense data arrive,
    // the line shows zeros rather than whatever the storage held.
    uint8_t sense[kSenseBytes] = {};
    DataBuffer senseBuffer = {kSenseBytes, 0, sense};
    uint8_t packet[12] = {};
    packet[0] = kCommandRequestSense;
    packet[4] = 0xFF;  // allocation length: 255
    RunPacket(kSenseTimeout, packet, nullptr, &senseBuffer, senseDepth);
    Print("(SKey,ASC,ASCQ)=(%02X,%02X,%02X) ", sense[2] & 0x0F, sense[12], sense[13]);
}

// The data phase that status 0x58 opens, in the direction the device
// chooses with the IO bit.
int16_t RunDataPhase(DataBuffer* dataOut, DataBuffer* dataIn, int senseDepth) {
    bool deviceToHost = (PortRead8(IdePorts.reasonPort) & kReasonIo) != 0;
    DataBuffer* buffer = deviceToHost ? dataIn : dataOut;
    if (buffer == nullptr) return -1;
    int check = deviceToHost ? ReciveData(buffer) : TransData(buffer);
    if (check != 0) {
        if (senseDepth < kMaxSenseDepth) RunRequestSense(senseDepth + 1);
        return -1;
    }
    return deviceToHost ? 1 : 2;
}

void DumpPacket(const uint8_t* packet) {
    Print("\n");
    for (int i = 0; i < 12; ++i) Print("%2d,", i);
    Print("\n");
    for (int i = 0; i < 12; ++i) Print("%02X,", packet[i]);
    Print("\n");
}

int16_t RunPacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                  DataBuffer* dataIn, int senseDepth) {
    if (IssuePacket() != 0) return -1;
    if (WaitSetDrq() != 0) return -1;
    if (DebugLevel != 0) DumpPacket(packet);
    if (DebugLevel == kDryRun) return 0;

    for (int i = 0; i < 12; i += 2)
        PortWrite16(IdePorts.dataPort, static_cast<uint16_t>(packet[i] | packet[i + 1] << 8));

    uint32_t start = ReadTicks();
    uint8_t status;
    for (;;) {
        if (ElapsedTicks(start, ReadTicks()) > timeout) return -1;
        status = PortRead8(IdePorts.statusPort);
        if ((status & kStatusBsy) == 0) break;
        if (status == kStatusNoDevice) return -1;
    }
    switch (status) {
    case kStatusCheckCondition:
        if (senseDepth < kMaxSenseDepth) RunRequestSense(senseDepth + 1);
        return -1;
    case kStatusDone:
        return 0;
    case kStatusData:
        return RunDataPhase(dataOut, dataIn, senseDepth);
    default:
        return -1;
    }
}

}  // namespace

int IssuePacket() {
    if (DebugLevel == kDryRun) return 0;
    uint32_t start = ReadTicks();
    for (;;) {
        uint8_t status = PortRead8(IdePorts.statusPort);
        if ((status & kBsyDrq) == 0 || status == kStatusNoDevice) break;
        if (ElapsedTicks(start, ReadTicks()) > kRegisterWaitLimit) return 1;
    }
    PortWrite8(IdePorts.featuresPort, 0x00);  // PIO, no overlap
    PortWrite16(IdePorts.byteCountPort, kMaxBlockBytes);
    PortWrite8(IdePorts.selectPort, IdePorts.isMaster != 0 ? kSelectMaster : kSelectSlave);
    PortWrite8(IdePorts.commandPort, kCommandPacket);
    return 0;
}

int WaitSetDrq() {
    if (DebugLevel == kDryRun) return 0;
    uint32_t start = ReadTicks();
    uint32_t now = start;
    uint8_t status = 0;
    while (ElapsedTicks(start, now) < kRegisterWaitLimit) {
        status = PortRead8(IdePorts.statusPort);
        if ((status & kBsyDrq) == kStatusDrq) return 0;
        now = ReadTicks();
    }
    Print("WaitSetDrq timeout:%02X\n", status);
    return 1;
}

int16_t ExecutePacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                      DataBuffer* dataIn) {
    // A signal held while the drive worked on the command before ends the
    // run here, between two commands, as a key press would have; one that
    // comes during a command never cuts it short.
    if (HeldSignal() != 0) UserBreak();
    return RunPacket(timeout, packet, dataOut, dataIn, 0);
}

void RequestSense() { RunRequestSense(1); }
