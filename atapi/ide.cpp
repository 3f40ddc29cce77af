// SPDX-License-Identifier: MIT
// The IDE back end: one packet command by polling the task-file registers.
// Wait until the device is free, write the PACKET command, wait until it
// asks for the packet, send the 12 bytes as six words, poll until it
// completes or asks for data, and run the data phase (atapi/pio.cpp).
#include "atapi/internal.h"
#include "atapi/ports.h"
#include "atapi/transport.h"
#include "platform/platform.h"

namespace {

// Carries a packet command over the IDE registers in two steps that the front end calls in order:
// IdeOpen leaves the drive asking for its packet, then IdeRun sends it and turns the final status
// into an outcome. Both reach the registers through the drive's self, and their waits share the
// run's clock and userBreak flag. Each wait tests that flag before its time limit, so a break is
// not reported as a timeout.
enum : uint32_t { kRegisterWaitLimit = 1000 };
enum : uint16_t { kMaxBlockBytes = 2352 };
enum : uint8_t {
    kCommandPacket = 0xA0, kSelectMaster = 0xA0, kSelectSlave = 0xB0,
    kBsyDrq = kStatusBsy | kStatusDrq,
};

IdePortMap* Ports(Drive* drive) { return static_cast<IdePortMap*>(drive->self); }

Result IdeOpen(Drive* drive) {
    Result wait = IssuePacket(drive);
    if (wait == Result::kDone) wait = WaitSetDrq(drive);
    return wait;
}

void IdeRun(Drive* drive, const PacketRequest* request, PacketOutcome* outcome) {
    const IdePortMap* ports = Ports(drive);
    outcome->status = PacketStatus::kFailed;
    const uint8_t* packet = request->packet;
    for (uint32_t i = 0; i < kPacketSize; i += 2)
        Out16(drive, ports->dataPort, static_cast<uint16_t>(packet[i] | packet[i + 1] << 8));

    uint32_t start = WaitTicks(drive);
    uint8_t status;
    for (;;) {
        uint32_t now = WaitTicks(drive);
        if (drive->run->userBreak) {
            outcome->status = PacketStatus::kBreak;
            return;
        }
        if (ElapsedTicks(start, now) > request->timeout) return;
        status = In8(drive, ports->statusPort);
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
        bool deviceToHost = (In8(drive, ports->reasonPort) & kReasonIo) != 0;
        DataBuffer* buffer = deviceToHost ? request->dataIn : request->dataOut;
        if (buffer == nullptr) return;
        IdeDataPhase(drive, buffer, deviceToHost ? DataPhase::kIn : DataPhase::kOut, request, outcome);
        return;
    }
    default:
        return;
    }
}

}  // namespace

const PacketOps kIdeOps = {"ide", IdeOpen, IdeRun, nullptr};

uint32_t WaitTicks(Drive* drive) {
    uint32_t now = ReadTicks(drive->run);
    LookForBreak(drive->run);
    return now;
}

Result IssuePacket(Drive* drive) {
    if (drive->run->mode == RunMode::kDryRun) return Result::kDone;
    const IdePortMap* ports = Ports(drive);
    uint32_t start = WaitTicks(drive);
    if (drive->run->userBreak) return Result::kBreak;
    for (;;) {
        uint8_t status = In8(drive, ports->statusPort);
        if ((status & kBsyDrq) == 0 || status == kStatusNoDevice) break;
        uint32_t now = WaitTicks(drive);
        if (drive->run->userBreak) return Result::kBreak;
        if (ElapsedTicks(start, now) > kRegisterWaitLimit) return Result::kFailed;
    }
    Out8(drive, ports->featuresPort, 0x00);  // PIO, no overlap
    Out16(drive, ports->byteCountPort, kMaxBlockBytes);
    Out8(drive, ports->selectPort, ports->isMaster != 0 ? kSelectMaster : kSelectSlave);
    Out8(drive, ports->commandPort, kCommandPacket);
    return Result::kDone;
}

Result WaitSetDrq(Drive* drive) {
    if (drive->run->mode == RunMode::kDryRun) return Result::kDone;
    const IdePortMap* ports = Ports(drive);
    uint32_t start = WaitTicks(drive);
    uint32_t now = start;
    uint8_t status = 0;
    while (!drive->run->userBreak && ElapsedTicks(start, now) < kRegisterWaitLimit) {
        status = In8(drive, ports->statusPort);
        if ((status & kBsyDrq) == kStatusDrq) return Result::kDone;
        now = WaitTicks(drive);
    }
    if (drive->run->userBreak) return Result::kBreak;
    Print("WaitSetDrq timeout:%02X\n", status);
    return Result::kFailed;
}
