// The IDE back end: one packet command by polling the task-file registers.
// Wait until the device is free, write the PACKET command, wait until it
// asks for the packet, send the 12 bytes as six words, poll until it
// completes or asks for data, and run the data phase (atapi/pio.cpp).
#include "atapi/internal.h"
#include "atapi/ports.h"
#include "atapi/transport.h"
#include "platform/io_ports.h"
#include "platform/platform.h"
#include "platform/run_mode.h"

namespace {

enum : uint32_t { kRegisterWaitLimit = 1000 };
enum : uint16_t { kMaxBlockBytes = 2352 };
enum : uint8_t {
    kCommandPacket = 0xA0, kSelectMaster = 0xA0, kSelectSlave = 0xB0,
    kBsyDrq = kStatusBsy | kStatusDrq,
};

PacketStatus IdeOpen() {
    int wait = IssuePacket();
    if (wait == kWaitDone) wait = WaitSetDrq();
    if (wait == kWaitBroken) return PacketStatus::kBreak;
    return wait == kWaitDone ? PacketStatus::kGood : PacketStatus::kFailed;
}

void IdeRun(const PacketRequest* request, PacketOutcome* outcome) {
    outcome->status = PacketStatus::kFailed;
    const uint8_t* packet = request->packet;
    for (uint32_t i = 0; i < kPacketSize; i += 2)
        PortWrite16(IdePorts.dataPort, static_cast<uint16_t>(packet[i] | packet[i + 1] << 8));

    uint32_t start = ReadTicks();
    uint8_t status;
    for (;;) {
        uint32_t now = ReadTicks();
        if (UserBreakSeen()) {
            outcome->status = PacketStatus::kBreak;
            return;
        }
        if (ElapsedTicks(start, now) > request->timeout) return;
        status = PortRead8(IdePorts.statusPort);
        if ((status & kStatusBsy) == 0) break;
        if (status == kStatusNoDevice) return;
    }
    switch (status) {
    case kStatusCheckCondition:
        outcome->status = PacketStatus::kCheck;
        return;
    case kStatusDone:
        outcome->status = PacketStatus::kGood;
        return;
    case kStatusData: {
        // The device chooses the direction with the IO bit.
        bool deviceToHost = (PortRead8(IdePorts.reasonPort) & kReasonIo) != 0;
        DataBuffer* buffer = deviceToHost ? request->dataIn : request->dataOut;
        if (buffer == nullptr) return;
        IdeDataPhase(buffer, deviceToHost ? DataPhase::kIn : DataPhase::kOut, request, outcome);
        return;
    }
    default:
        return;
    }
}

}  // namespace

const PacketTransport kIdeTransport = {"ide", IdeOpen, IdeRun};

int IssuePacket() {
    if (CurrentRunMode() == RunMode::kDryRun) return kWaitDone;
    uint32_t start = ReadTicks();
    if (UserBreakSeen()) return kWaitBroken;
    for (;;) {
        uint8_t status = PortRead8(IdePorts.statusPort);
        if ((status & kBsyDrq) == 0 || status == kStatusNoDevice) break;
        uint32_t now = ReadTicks();
        if (UserBreakSeen()) return kWaitBroken;
        if (ElapsedTicks(start, now) > kRegisterWaitLimit) return kWaitTimedOut;
    }
    PortWrite8(IdePorts.featuresPort, 0x00);  // PIO, no overlap
    PortWrite16(IdePorts.byteCountPort, kMaxBlockBytes);
    PortWrite8(IdePorts.selectPort, IdePorts.isMaster != 0 ? kSelectMaster : kSelectSlave);
    PortWrite8(IdePorts.commandPort, kCommandPacket);
    return kWaitDone;
}

int WaitSetDrq() {
    if (CurrentRunMode() == RunMode::kDryRun) return kWaitDone;
    uint32_t start = ReadTicks();
    uint32_t now = start;
    uint8_t status = 0;
    while (!UserBreakSeen() && ElapsedTicks(start, now) < kRegisterWaitLimit) {
        status = PortRead8(IdePorts.statusPort);
        if ((status & kBsyDrq) == kStatusDrq) return kWaitDone;
        now = ReadTicks();
    }
    if (UserBreakSeen()) return kWaitBroken;
    Print("WaitSetDrq timeout:%02X\n", status);
    return kWaitTimedOut;
}
