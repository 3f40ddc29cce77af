// The front end of every packet command: the dry run, the debug dump, the
// progress dots, the lines after a data phase, and the sense data of a
// command that failed, fetched with REQUEST SENSE through the same back end
// unless the back end brought them along.
#include "atapi/packet.h"

#include <cstring>

#include "atapi/internal.h"
#include "atapi/ports.h"
#include "atapi/transport.h"
#include "platform/platform.h"
#include "platform/run_mode.h"

namespace {

enum : uint32_t { kSenseTimeout = 1000, kDotBytes = 4096 };
enum : uint8_t { kCommandRequestSense = 0x03 };

// REQUEST SENSE commands that may be open at once: the one a failing command
// starts, and one more when that one fails too.  A third is never sent.
enum { kMaxSenseDepth = 2 };

const PacketTransport* transport = &kIdeTransport;

int16_t RunPacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                  DataBuffer* dataIn, int senseDepth);

void PrintSenseLine(const uint8_t* sense) {
    Print("(SKey,ASC,ASCQ)=(%02X,%02X,%02X) ", sense[2] & 0x0F, sense[12], sense[13]);
}

// Fetches and prints the sense data of the command that just failed;
// senseDepth counts the REQUEST SENSE commands open, this one included.
// false: a user break came first, and no line is printed.
bool RunRequestSense(int senseDepth) {
    // Cleared first: when the command fails before any sense data arrive,
    // the line shows zeros rather than whatever the storage held.
    uint8_t sense[kSenseBytes] = {};
    DataBuffer senseBuffer = {kSenseBytes, 0, sense};
    uint8_t packet[kPacketSize] = {};
    packet[0] = kCommandRequestSense;
    packet[4] = 0xFF;  // allocation length: 255
    if (RunPacket(kSenseTimeout, packet, nullptr, &senseBuffer, senseDepth) == kPacketBreak)
        return false;
    PrintSenseLine(sense);
    return true;
}

// The sense line of a command that ended with kCheck, from the sense data
// that came with it or by REQUEST SENSE: kPacketFailed, or kPacketBreak.
int16_t ReportCheck(const PacketOutcome* outcome, int senseDepth) {
    if (senseDepth >= kMaxSenseDepth) return kPacketFailed;
    if (outcome->senseLength == 0)
        return RunRequestSense(senseDepth + 1) ? kPacketFailed : kPacketBreak;
    uint8_t sense[kSenseBytes] = {};
    uint32_t length = outcome->senseLength;
    std::memcpy(sense, outcome->sense, length < kSenseBytes ? length : uint32_t{kSenseBytes});
    PrintSenseLine(sense);
    return kPacketFailed;
}

void DumpPacket(const uint8_t* packet) {
    Print("\n");
    for (uint32_t i = 0; i < kPacketSize; ++i) Print("%2u,", static_cast<unsigned>(i));
    Print("\n");
    for (uint32_t i = 0; i < kPacketSize; ++i) Print("%02X,", packet[i]);
    Print("\n");
}

int16_t RunPacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                  DataBuffer* dataIn, int senseDepth) {
    const RunMode mode = CurrentRunMode();
    bool dryRun = mode == RunMode::kDryRun;
    if (!dryRun && transport->open != nullptr) {
        PacketStatus opened = transport->open();
        if (opened == PacketStatus::kBreak) return kPacketBreak;
        if (opened != PacketStatus::kGood) return kPacketFailed;
    }
    if (mode != RunMode::kNormal) DumpPacket(packet);
    if (dryRun) return kPacketNoData;

    Progress progress = {0};
    PacketRequest request = {timeout, packet, dataOut, dataIn, mode != RunMode::kNormal,
                             &progress};
    PacketOutcome outcome = {};
    transport->run(&request, &outcome);
    ShowProgress(&progress, outcome.moved);
    if (outcome.status == PacketStatus::kBreak) return kPacketBreak;
    ReportDataPhase(&request, &outcome);
    switch (outcome.status) {
    case PacketStatus::kGood:
        if (outcome.phase == DataPhase::kIn) return kPacketDataIn;
        if (outcome.phase == DataPhase::kOut) return kPacketDataOut;
        return kPacketNoData;
    case PacketStatus::kCheck:
        return ReportCheck(&outcome, senseDepth);
    case PacketStatus::kFailed:
    case PacketStatus::kBreak:
        break;
    }
    return kPacketFailed;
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

void SetTransport(const PacketTransport* chosen) { transport = chosen != nullptr ? chosen : &kIdeTransport; }
const PacketTransport* CurrentTransport() { return transport; }

int16_t ExecutePacket(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                      DataBuffer* dataIn) {
    // A signal held while the drive worked on the command before ends the
    // run here, between two commands, as a key press would have; one that
    // comes during a command never cuts it short.
    if (HeldSignal() != 0) NoteUserBreak();
    if (UserBreakSeen()) return kPacketBreak;
    return RunPacket(timeout, packet, dataOut, dataIn, 0);
}

void RequestSense() { RunRequestSense(1); }
