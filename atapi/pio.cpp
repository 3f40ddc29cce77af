// SPDX-License-Identifier: MIT
// PIO data phases: 16-bit words through the Data register, in as many DRQ
// blocks as the device wants, each sized by its Byte Count registers.
#include "atapi/internal.h"
#include "atapi/ports.h"
#include "atapi/transport.h"
#include "platform/platform.h"

namespace {

enum : uint32_t { kReceiveBusyLimit = 1000, kTransmitBusyLimit = 2000 };

// Moves one word from the Data register into the buffer; words beyond
// capacity are read and dropped.  Only the bytes that fit are stored, so a
// buffer of odd capacity is never written past its end.
void ReceiveWord(const Drive* drive, const IdePortMap* ports, DataBuffer* buffer) {
    uint16_t word = In16(drive, ports->dataPort);
    if (buffer->length >= buffer->capacity) return;
    buffer->data[buffer->length] = static_cast<uint8_t>(word);
    if (buffer->length + 1 < buffer->capacity)
        buffer->data[buffer->length + 1] = static_cast<uint8_t>(word >> 8);
    buffer->length += buffer->capacity - buffer->length >= 2 ? 2 : 1;
}

// Moves the word at offset to the Data register.  The storage is never read
// beyond capacity: past its end the device gets zero bytes.
void SendWord(const Drive* drive, const IdePortMap* ports, const DataBuffer* buffer,
              uint32_t offset) {
    uint8_t low = offset < buffer->capacity ? buffer->data[offset] : 0;
    uint8_t high = offset + 1 < buffer->capacity ? buffer->data[offset + 1] : 0;
    Out16(drive, ports->dataPort, static_cast<uint16_t>(low | high << 8));
}

// The block loop both directions share.  On return *moved holds the bytes
// moved through the Data register (2 for every word, dropped ones too) and
// *status the status that ended the phase.  Returns kFailed when a
// block's busy wait ran over its limit (with the message written), kBreak
// after a user break, else kDone.
Result RunDataBlocks(Drive* drive, DataBuffer* buffer, bool deviceToHost, Progress* progress,
                     uint32_t* moved, uint8_t* status) {
    const IdePortMap* ports = static_cast<const IdePortMap*>(drive->self);
    const uint32_t limit = deviceToHost ? kReceiveBusyLimit : kTransmitBusyLimit;
    const char* timeout = deviceToHost ? "ReciveData timeout\n\n" : "TransData timeout\n\n";
    uint32_t offset = 0;  // data-out: position of the next word in the storage
    *moved = 0;
    // A drive stuck in DRQ, with empty blocks or with data that never ends,
    // would keep the phase going for ever without being busy.  The time the
    // phase spends outside its busy waits is held to the same limit.
    uint32_t phaseStart = WaitTicks(drive);
    uint32_t busyTicks = 0;  // spent in the busy waits of the blocks before
    for (uint32_t start = phaseStart;; start = WaitTicks(drive)) {
        if (drive->run->userBreak) return Result::kBreak;
        uint32_t now = start;
        *status = In8(drive, ports->statusPort);
        while ((*status & kStatusBsy) != 0) {
            now = WaitTicks(drive);
            if (drive->run->userBreak) return Result::kBreak;
            if (ElapsedTicks(start, now) > limit) {
                Print("%s", timeout);
                return Result::kFailed;
            }
            *status = In8(drive, ports->statusPort);
        }
        if ((*status & kStatusDrq) == 0) return Result::kDone;
        if (ElapsedTicks(phaseStart, start) - busyTicks > limit) {
            Print("%s", timeout);
            return Result::kFailed;
        }
        busyTicks += ElapsedTicks(start, now);

        uint16_t high = In8(drive, static_cast<uint16_t>(ports->byteCountPort + 1));
        uint16_t low = In8(drive, ports->byteCountPort);
        uint16_t count = static_cast<uint16_t>(high << 8 | low);
        // An odd count moves its last byte in one last word, which ends the
        // block.
        while (count != 0) {
            if (deviceToHost) {
                ReceiveWord(drive, ports, buffer);
            } else {
                SendWord(drive, ports, buffer, offset);
                offset += 2;
            }
            count = count >= 2 ? static_cast<uint16_t>(count - 2) : 0;
            *moved += 2;
            ShowProgress(progress, *moved);  // the dots show while the drive works
        }
    }
}

Result DataPhaseAlone(Drive* drive, DataBuffer* buffer, DataPhase phase) {
    Progress progress = {0};
    bool in = phase == DataPhase::kIn;
    PacketRequest request = {0,     nullptr, in ? nullptr : buffer, in ? buffer : nullptr,
                             drive->run->mode != RunMode::kNormal, &progress};
    PacketOutcome outcome = {};
    IdeDataPhase(drive, buffer, phase, &request, &outcome);
    ReportDataPhase(&request, &outcome);
    if (outcome.status == PacketStatus::kBreak) return Result::kBreak;
    return outcome.status == PacketStatus::kGood ? Result::kDone : Result::kFailed;
}

}  // namespace

void IdeDataPhase(Drive* drive, DataBuffer* buffer, DataPhase phase, const PacketRequest* request,
                  PacketOutcome* outcome) {
    bool deviceToHost = phase == DataPhase::kIn;
    if (deviceToHost) buffer->length = 0;
    outcome->phase = phase;
    outcome->phaseEnded = false;
    uint8_t status;
    Result wait = RunDataBlocks(drive, buffer, deviceToHost, request->progress, &outcome->moved,
                                &status);
    if (wait == Result::kBreak) {
        outcome->status = PacketStatus::kBreak;
        return;
    }
    if (wait == Result::kFailed) {
        outcome->status = PacketStatus::kCheck;  // the drive is asked what went wrong
        return;
    }
    outcome->phaseEnded = true;
    if (!deviceToHost && request->debug)
        outcome->errorRegister =
            In8(drive, static_cast<const IdePortMap*>(drive->self)->errorPort);
    outcome->status = (status & kStatusCheck) != 0 ? PacketStatus::kCheck : PacketStatus::kGood;
}

Result ReceiveData(Drive* drive, DataBuffer* dataIn) {
    return DataPhaseAlone(drive, dataIn, DataPhase::kIn);
}
Result TransmitData(Drive* drive, DataBuffer* dataOut) {
    return DataPhaseAlone(drive, dataOut, DataPhase::kOut);
}
