// SPDX-License-Identifier: MIT
// The front end of every packet command: the dry run, the debug dump, the
// progress dots, the lines after a data phase, and the sense data of a
// command that failed, fetched with REQUEST SENSE through the same back end
// unless the back end brought them along.
#include "atapi/packet.h"

#include <cstring>

#include "atapi/internal.h"
#include "atapi/transport.h"
#include "platform/platform.h"

namespace {

enum : uint32_t { kSenseTimeout = 1000, kDotBytes = 4096 };
enum : uint8_t { kCommandRequestSense = 0x03 };

// REQUEST SENSE commands that may be open at once: the one a failing command
// starts, and one more when that one fails too.  A third is never sent.
enum { kMaxSenseDepth = 2 };

PacketResult RunPacket(Drive* drive, uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                       DataBuffer* dataIn, int senseDepth);

PacketResult Came(Result result, DataPhase phase = DataPhase::kNone, uint32_t moved = 0) {
    return PacketResult{result, phase, moved};
}

void PrintSenseLine(Drive* drive, const uint8_t* sense) {
    RunContext* run = drive->run;
    run->sensed = true;
    run->sense[0] = sense[2] & 0x0F;
    run->sense[1] = sense[12];
    run->sense[2] = sense[13];
    Print("(SKey,ASC,ASCQ)=(%02X,%02X,%02X) ", run->sense[0], run->sense[1], run->sense[2]);
}

// Fetches and prints the sense data of the command that just failed;
// senseDepth counts the REQUEST SENSE commands open, this one included.
// false: a user break came first, and no line is printed.
bool RunRequestSense(Drive* drive, int senseDepth) {
    // Cleared first: when the command fails before any sense data arrive,
    // the line shows zeros rather than whatever the storage held.
    uint8_t sense[kSenseBytes] = {};
    DataBuffer senseBuffer = {kSenseBytes, 0, sense};
    uint8_t packet[kPacketSize] = {};
    packet[0] = kCommandRequestSense;
    packet[4] = 0xFF;  // allocation length: 255
    if (RunPacket(drive, kSenseTimeout, packet, nullptr, &senseBuffer, senseDepth).result ==
        Result::kBreak)
        return false;
    PrintSenseLine(drive, sense);
    return true;
}

// The sense line of a command that ended with kCheck, from the sense data
// that came with it or by REQUEST SENSE: kFailed, or kBreak.
Result ReportCheck(Drive* drive, const PacketOutcome* outcome, int senseDepth) {
    if (senseDepth >= kMaxSenseDepth) return Result::kFailed;
    if (outcome->senseLength == 0)
        return RunRequestSense(drive, senseDepth + 1) ? Result::kFailed : Result::kBreak;
    uint8_t sense[kSenseBytes] = {};
    uint32_t length = outcome->senseLength;
    std::memcpy(sense, outcome->sense, length < kSenseBytes ? length : uint32_t{kSenseBytes});
    PrintSenseLine(drive, sense);
    return Result::kFailed;
}

void DumpPacket(const uint8_t* packet) {
    Print("\n");
    for (uint32_t i = 0; i < kPacketSize; ++i) Print("%2u,", static_cast<unsigned>(i));
    Print("\n");
    for (uint32_t i = 0; i < kPacketSize; ++i) Print("%02X,", packet[i]);
    Print("\n");
}

PacketResult RunPacket(Drive* drive, uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                       DataBuffer* dataIn, int senseDepth) {
    const RunMode mode = drive->run->mode;
    bool dryRun = mode == RunMode::kDryRun;
    if (!dryRun && drive->ops->open != nullptr) {
        Result opened = drive->ops->open(drive);
        if (opened != Result::kDone) return Came(opened);
    }
    if (mode != RunMode::kNormal) DumpPacket(packet);
    if (dryRun) return Came(Result::kDone);

    Progress progress = {0};
    PacketRequest request = {timeout, packet, dataOut, dataIn, mode != RunMode::kNormal,
                             &progress};
    PacketOutcome outcome = {};
    drive->ops->run(drive, &request, &outcome);
    ShowProgress(&progress, outcome.moved);
    if (outcome.status == PacketStatus::kBreak) return Came(Result::kBreak);
    ReportDataPhase(&request, &outcome);
    switch (outcome.status) {
    case PacketStatus::kGood:
        return Came(Result::kDone, outcome.phase, outcome.moved);
    case PacketStatus::kCheck:
        return Came(ReportCheck(drive, &outcome, senseDepth));
    case PacketStatus::kFailed:
    case PacketStatus::kBreak:
        break;
    }
    return Came(Result::kFailed);
}

}  // namespace

void ShowProgress(Progress* progress, uint32_t moved) {
    while (moved >= progress->shown + kDotBytes) {
        Print(".");
        progress->shown += kDotBytes;
    }
}

void ReportDataPhase(const PacketRequest* request, const PacketOutcome* outcome) {
    if (!outcome->phaseEnded) return;
    const unsigned long moved = outcome->moved;
    if (outcome->phase == DataPhase::kIn) {
        const DataBuffer* in = request->dataIn;
        if (request->debug)
            Print(" R[E:%lx,L:%lx,A:%lx] ", static_cast<unsigned long>(in->length), moved,
                  static_cast<unsigned long>(in->capacity));
    } else if (outcome->phase == DataPhase::kOut) {
        const DataBuffer* out = request->dataOut;
        if (request->debug)
            Print(" T[E:%lx,L:%lx,A:%lx]ER:%02X ", static_cast<unsigned long>(out->length), moved,
                  static_cast<unsigned long>(out->capacity), outcome->errorRegister);
        if (moved > out->length) Print("\n TransData buffer over fllow\n\a");
    }
}

PacketResult ExecutePacket(Drive* drive, uint32_t timeout, const uint8_t* packet,
                           DataBuffer* dataOut, DataBuffer* dataIn) {
    // A signal held while the drive worked on the command before ends the
    // run here, between two commands, as a key press would have; one that
    // comes during a command ends its wait at once (but while the drive
    // commits: LookForBreak).
    // The sense kept is this command's: what an earlier one said (a unit
    // attention, say) never stands for its end, nor for a break before it.
    drive->run->sensed = false;
    if (LookForHeldSignal(drive->run)) return Came(Result::kBreak);
    return RunPacket(drive, timeout, packet, dataOut, dataIn, 0);
}

PacketResult ProbePacket(Drive* drive, uint32_t timeout, const uint8_t* packet,
                         DataBuffer* dataIn, uint8_t* sense) {
    sense[0] = sense[1] = sense[2] = 0;
    if (drive->run->mode == RunMode::kDryRun) return Came(Result::kDone);
    if (drive->ops->open != nullptr) {
        Result opened = drive->ops->open(drive);
        if (opened != Result::kDone) return Came(opened);
    }
    Progress progress = {0};
    PacketRequest request = {timeout, packet, nullptr, dataIn, false, &progress};
    PacketOutcome outcome = {};
    drive->ops->run(drive, &request, &outcome);
    switch (outcome.status) {
    case PacketStatus::kGood:
        return Came(Result::kDone, outcome.phase, outcome.moved);
    case PacketStatus::kBreak:
        return Came(Result::kBreak);
    case PacketStatus::kCheck:
        if ((outcome.sense[0] & 0x7F) >= 0x72 && outcome.senseLength >= 4) {  // descriptor format
            sense[0] = outcome.sense[1] & 0x0F;
            sense[1] = outcome.sense[2];
            sense[2] = outcome.sense[3];
        } else if (outcome.senseLength >= 14) {
            sense[0] = outcome.sense[2] & 0x0F;
            sense[1] = outcome.sense[12];
            sense[2] = outcome.sense[13];
        }
        break;
    case PacketStatus::kFailed:
        break;
    }
    return Came(Result::kFailed);
}

void RequestSense(Drive* drive) { RunRequestSense(drive, 1); }
