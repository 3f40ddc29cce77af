// SPDX-License-Identifier: MIT
// The simulated drive's register state machine (its commands are
// sim/commands.cpp).
//
// One command, as the drive runs it:
//   PACKET written          -> DRQ with CoD set: the drive wants 12 bytes
//   12 bytes taken          -> BSY for a moment, then the command's start
//                              handler of the opcode table runs
//   data phase              -> DRQ blocks of at most the host's Byte Count
//                              limit, BSY between them
//   end                     -> 0x50 (done) or 0x51 (CHECK, sense kept for
//                              REQUEST SENSE); one trace line
// Injected faults take the command over right after its packet arrived.
#include "sim/drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/steps.h"

using namespace simsteps;

namespace {

// How long the drive stays busy, in microseconds of the virtual clock.
enum : uint64_t {
    kPacketMicros = 50,   // decoding the packet
    kBlockMicros = 20,    // between two DRQ blocks, and before the final status
    kTakeMicros = 200,    // working on the data a data-out command took
};

bool FaultIs(const SimDrive* d, SimFaultKind kind) { return d->fault && d->fault->kind == kind; }

void TraceCommand(SimDrive* d) {
    if (d->traced || d->packetFill < kSimPacketSize) return;
    d->traced = true;
    if (!d->trace) return;
    char line[kSimPacketSize * 3 + 40 + 2 * kSimHeaderSize];
    size_t n = 0;
    auto add = [&line, &n](const char* format, unsigned value) {
        int put = std::snprintf(line + n, sizeof line - n, format, value);
        if (put > 0) n += std::min(static_cast<size_t>(put), sizeof line - 1 - n);
    };
    for (uint32_t i = 0; i < kSimPacketSize; ++i) add("%02X ", d->packet[i]);
    SimDirection dir = d->anyPhase ? d->phaseDirection
                       : d->commandIndex >= 0 ? kSimCommands[d->commandIndex].direction
                                              : kSimNoData;
    add(dir == kSimDataOut ? "out=%u" : "in=%u", d->moved);
    add(" status=%02X", d->status);
    if (d->packet[0] == 0xEA) {
        add(" hdr=", 0);
        bool took = d->anyPhase && d->phaseDirection == kSimDataOut;
        uint32_t count = took ? std::min<uint32_t>(d->moved, kSimHeaderSize) : 0;
        for (uint32_t i = 0; i < count; ++i) add("%02X", d->data[i]);
    }
    add("\n", 0);
    WriteOutputFile(d->trace, line, n);
}

void EndWith(SimDrive* d, uint8_t status, uint8_t error) {
    d->phase = kPhaseIdle;
    d->status = status;
    d->error = error;
    d->reason = kSimReasonCoD | kSimReasonIo;
    TraceCommand(d);
}




void Hang(SimDrive* d) {
    d->phase = kPhaseHung;
    d->status = kSimStatusBusy;
}

// At the command level the data move in one piece: a reply as it is (the
// host's buffer is the limit), the host's data as far as they go.  Then the
// drive works on them as after its last block.
void MoveWhole(SimDrive* d, uint32_t size) {
    if (d->phaseDirection == kSimDataOut) {
        size = std::min(size, d->hostOutLength);
        if (size > 0) std::memcpy(d->data.data() + d->moved, d->hostOut, size);
    }
    d->moved += size;
    d->blockLeft = 0;
    if (FaultIs(d, kFaultHang)) {
        Hang(d);
        return;
    }
    Busy(d, d->phaseDirection == kSimDataOut ? kTakeMicros : kBlockMicros, kStepFinish);
}

// The next DRQ block: as much as is left, cut to the host's limit (an even
// number then, as ATAPI asks) and to the drive's own block size.
void OfferBlock(SimDrive* d) {
    uint32_t size = static_cast<uint32_t>(d->data.size()) - d->moved;
    if (d->commandLevel) {
        MoveWhole(d, size);
        return;
    }
    if (d->emptyBlockPending) {
        size = 0;
        d->emptyBlockCounted = false;
    } else {
        if (size > d->hostLimit) size = std::max<uint32_t>(d->hostLimit & ~1u, 2);
        if (d->blockLimit > 0) size = std::min(size, d->blockLimit);
    }
    d->blockLeft = size;
    d->countLow = static_cast<uint8_t>(size);
    d->countHigh = static_cast<uint8_t>(size >> 8);
    d->reason = d->phaseDirection == kSimDataIn ? kSimReasonIo : 0;
    d->status = kSimStatusDrq;
    d->phase = kPhaseBlock;
}

void BeginPhase(SimDrive* d, SimDirection direction) {
    d->anyPhase = true;
    d->phaseDirection = direction;
    d->moved = 0;
    d->emptyBlockPending = d->emptyBlockFirst;
    OfferBlock(d);
}



void EndBlock(SimDrive* d) {
    bool last = d->moved >= d->data.size();
    if (FaultIs(d, kFaultHang) && (last || d->moved >= d->fault->value)) {
        Hang(d);
        return;
    }
    if (!last) {
        Busy(d, kBlockMicros, kStepNextBlock);
    } else {
        Busy(d, d->phaseDirection == kSimDataOut ? kTakeMicros : kBlockMicros, kStepFinish);
    }
}

// After the data phase: a data-out command works on what it took; a command
// that was only made to move data (a fault's wrong direction) just ends.
void Finish(SimDrive* d) {
    const SimCommand* c = d->commandIndex >= 0 ? &kSimCommands[d->commandIndex] : nullptr;
    bool takes = c && c->take && (!d->anyPhase || d->phaseDirection == kSimDataOut);
    if (takes) {
        c->take(d);
    } else {
        EndGood(d);
    }
}

// The fault that hits this packet: the first one given whose class and count
// match.  "any" counts PACKET commands, the others the packets of their class.
const SimFault* FindFault(const SimDrive* d, bool atPacketCommand) {
    for (const SimFault& f : d->faults) {
        bool anyClass = f.commandClass == kSimClassAny;
        if (atPacketCommand != (f.kind == kFaultNoDrq)) continue;
        if (!anyClass && f.commandClass != d->commandIndex) continue;
        uint32_t count = anyClass ? d->anyCount : d->classCount[f.commandClass];
        if (f.nth == 0 || f.nth == count) return &f;
    }
    return nullptr;
}

// The packet is in: find the command, count it, apply a fault or run it.
void Execute(SimDrive* d) {
    d->commandIndex = -1;
    for (uint8_t i = 0; i < kSimCommandCount; ++i) {
        if (kSimCommands[i].opcode == d->packet[0]) d->commandIndex = i;
    }
    const SimCommand* c = d->commandIndex >= 0 ? &kSimCommands[d->commandIndex] : nullptr;
    if (c) ++d->classCount[d->commandIndex];
    if (!c || c->opcode != 0x03) {
        d->senseKey = kSenseNone;  // sense belongs to the last command only
        d->asc = 0;
        d->ascq = 0;
    }
    d->fault = FindFault(d, false);
    SimDirection dir = c ? c->direction : kSimNoData;
    if (d->fault) {
        const SimFault* f = d->fault;
        switch (f->kind) {
        case kFaultCheck:
            EndCheck(d, f->senseKey, f->asc, f->ascq);
            return;
        case kFaultStatus:
            EndWith(d, static_cast<uint8_t>(f->value), 0);
            return;
        case kFaultHang:
            if (f->value == 0 || dir == kSimNoData) {
                Hang(d);
                return;
            }
            break;
        case kFaultShort:
        case kFaultLong:
            if (dir != kSimDataIn) {  // a reply where none belongs: zeros
                BeginDataIn(d, nullptr, 0);
                return;
            }
            break;
        case kFaultAsk:
            if (dir != kSimDataOut) {  // a request where none belongs: dropped
                BeginDataOut(d, 0);
                return;
            }
            break;
        case kFaultNoDrq:
            break;
        }
    }
    // A reset is reported once, as SCSI drives do: to any command but the
    // two that must work through it.
    if (d->unitAttention && (!c || (c->opcode != 0x12 && c->opcode != 0x03))) {
        d->unitAttention = false;
        EndCheck(d, kSenseUnitAttention, kAscReset, 0);
        return;
    }
    if (!c) {
        EndCheck(d, kSenseIllegal, kAscInvalidOpcode, 0);
        return;
    }
    c->start(d);
}

// A new command: counted for "any", nothing of the last one kept but sense.
void BeginCommand(SimDrive* d) {
    ++d->anyCount;
    d->error = 0;
    d->packetFill = 0;
    d->commandIndex = -1;
    d->traced = false;
    d->anyPhase = false;
    d->moved = 0;
    d->data.clear();
}

void RunStep(SimDrive* d) {
    switch (d->step) {
    case kStepExecute: Execute(d); break;
    case kStepNextBlock: OfferBlock(d); break;
    case kStepFinish: Finish(d); break;
    case kStepCommit: {
        SimIdentity identity = d->identity;
        if (d->headerTaken) {  // the new firmware's revision, as its header gives it
            for (int i = 0; i < 4; ++i) {
                uint8_t b = d->lastHeader[24 + i];
                identity.revision[i] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
            }
        }
        if (d->flashPath && SimCommitFlashFile(d, &identity) != 0) {
            EndCheck(d, kSenseMedium, kAscWriteError, 0);
            break;
        }
        d->flash = d->staging;
        d->identity = identity;
        d->downloadMode = false;
        d->unitAttention = true;  // the drive resets into its new firmware
        EndGood(d);
        break;
    }
    }
}

}  // namespace

namespace simsteps {

uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Get24(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]); }

void EndGood(SimDrive* d) { EndWith(d, kSimStatusGood, 0); }

void EndCheck(SimDrive* d, uint8_t senseKey, uint8_t asc, uint8_t ascq) {
    d->senseKey = senseKey;
    d->asc = asc;
    d->ascq = ascq;
    EndWith(d, kSimStatusCheck, static_cast<uint8_t>(senseKey << 4));
}

void Busy(SimDrive* d, uint64_t micros, SimStep step) {
    d->phase = kPhaseBusy;
    d->status = kSimStatusBusy;
    d->step = step;
    d->busyUntil = d->now + micros;
    d->busyMicros += micros;
}

// A data-in reply of n bytes; a short= or long= fault makes it that size.
void BeginDataIn(SimDrive* d, const uint8_t* bytes, uint32_t n) {
    uint32_t size = FaultIs(d, kFaultShort) || FaultIs(d, kFaultLong) ? d->fault->value : n;
    d->data.assign(size, 0);
    if (n > 0) std::memcpy(d->data.data(), bytes, std::min(size, n));
    if (size == 0) {
        EndGood(d);
        return;
    }
    BeginPhase(d, kSimDataIn);
}

// A data-out request for n bytes; an ask= fault makes it that size.
void BeginDataOut(SimDrive* d, uint32_t n) {
    uint32_t size = FaultIs(d, kFaultAsk) ? d->fault->value : n;
    d->data.assign(size, 0);
    if (size == 0) {
        Busy(d, kTakeMicros, kStepFinish);
        return;
    }
    BeginPhase(d, kSimDataOut);
}

}  // namespace simsteps

void SimDriveInit(SimDrive* d, const SimIdentity* identity, const char key[8]) {
    *d = SimDrive();
    d->identity = *identity;
    std::memcpy(d->key, key, sizeof d->key);
    d->syncMicros = 20 * 100 * uint64_t{kSimMicrosPerTick};
    // After power-on: diagnostics passed, the ATAPI signature in the task file.
    d->status = kSimStatusGood;
    d->error = 0x01;
    d->reason = 0x01;
    d->sector = 0x01;
    d->countLow = 0x14;
    d->countHigh = 0xEB;
    d->commandIndex = -1;
    d->traced = true;
    d->flash.assign(kSimFlashSize, 0xFF);
    d->staging = d->flash;
    d->data.reserve(kSimHeaderSize + kSimMaxChunk);
}

void SimDriveAdvance(SimDrive* d, uint64_t now) {
    d->now = now;
    while (d->phase == kPhaseBusy && d->now >= d->busyUntil) RunStep(d);
}

// A command in hand shows BSY or DRQ; an ended one shows its status, which a
// status= fault may have given those bits too without keeping the drive busy.
bool SimDriveBusy(const SimDrive* d) { return d->phase != kPhaseIdle; }

uint8_t SimDriveRead8(SimDrive* d, uint16_t reg) {
    switch (reg) {
    case kSimRegError: return d->error;
    case kSimRegReason: return d->reason;
    case kSimRegSector: return d->sector;
    case kSimRegCountLow:
    case kSimRegCountHigh:
        if (d->phase == kPhaseBlock && d->emptyBlockPending) d->emptyBlockCounted = true;
        return reg == kSimRegCountLow ? d->countLow : d->countHigh;
    case kSimRegDevice: return d->device;
    case kSimRegStatus:
    case kSimRegAltStatus:
        // An empty block is over once the host has seen its count and looks
        // at the status again.
        if (d->phase == kPhaseBlock && d->emptyBlockPending && d->emptyBlockCounted) {
            d->emptyBlockPending = false;
            Busy(d, kBlockMicros, kStepNextBlock);
        }
        return d->status;
    default: return kSimFloating;
    }
}

void SimDriveWrite8(SimDrive* d, uint16_t reg, uint8_t value) {
    switch (reg) {
    case kSimRegError: d->features = value; return;
    case kSimRegReason: d->reason = value; return;
    case kSimRegSector: d->sector = value; return;
    case kSimRegCountLow: d->countLow = value; return;
    case kSimRegCountHigh: d->countHigh = value; return;
    case kSimRegDevice: d->device = value; return;
    case kSimRegStatus: break;
    default: return;
    }
    if (SimDriveBusy(d)) return;  // a command written while BSY or DRQ: ignored
    // Anything but PACKET, and PACKET asking for DMA or overlap: aborted.
    if (value != kSimAtaPacket || (d->features & 0x03) != 0) {
        d->phase = kPhaseIdle;
        d->status = kSimStatusCheck;
        d->error = kSimErrorAbort;
        return;
    }
    BeginCommand(d);
    uint32_t limit = static_cast<uint32_t>(d->countHigh << 8 | d->countLow);
    d->hostLimit = static_cast<uint16_t>(limit == 0 || limit == 0xFFFF ? 0xFFFE : limit);
    d->fault = FindFault(d, true);
    if (d->fault) {  // nodrq: the command is taken and never answered
        d->phase = kPhaseIdle;
        d->status = kSimStatusGood;
        return;
    }
    d->phase = kPhasePacket;
    d->status = kSimStatusDrq;
    d->reason = kSimReasonCoD;
}

uint16_t SimDriveReadData(SimDrive* d) {
    if (d->phase != kPhaseBlock || d->blockLeft == 0 || d->phaseDirection != kSimDataIn) {
        return 0xFFFF;
    }
    uint16_t word = d->data[d->moved];
    if (d->blockLeft >= 2) word = static_cast<uint16_t>(word | d->data[d->moved + 1] << 8);
    uint32_t n = std::min<uint32_t>(d->blockLeft, 2);  // an odd block ends on a half word
    d->moved += n;
    d->blockLeft -= n;
    if (d->blockLeft == 0) EndBlock(d);
    return word;
}

void SimDriveWriteData(SimDrive* d, uint16_t value) {
    if (d->phase == kPhasePacket) {
        d->packet[d->packetFill] = static_cast<uint8_t>(value);
        d->packet[d->packetFill + 1] = static_cast<uint8_t>(value >> 8);
        d->packetFill += 2;
        if (d->packetFill == kSimPacketSize) Busy(d, kPacketMicros, kStepExecute);
        return;
    }
    if (d->phase != kPhaseBlock || d->blockLeft == 0 || d->phaseDirection != kSimDataOut) return;
    d->data[d->moved] = static_cast<uint8_t>(value);
    if (d->blockLeft >= 2) d->data[d->moved + 1] = static_cast<uint8_t>(value >> 8);
    uint32_t n = std::min<uint32_t>(d->blockLeft, 2);
    d->moved += n;
    d->blockLeft -= n;
    if (d->blockLeft == 0) EndBlock(d);
}

void SimDriveClose(SimDrive* d) {
    TraceCommand(d);
    // The trace takes its name only now, whole.
    if (d->trace && CommitOutputFile(d->trace) != Result::kDone)
        Print("fwsim: can't write trace file %s\n", ShownName(d->trace->path).text);
    d->trace = nullptr;
}

// ---- the command level ---------------------------------------------------------------

void SimCommandStart(SimDrive* d, uint64_t now, const uint8_t* cdb, uint32_t cdbLength,
                     const uint8_t* dataOut, uint32_t dataOutLength) {
    d->now = now;
    d->commandLevel = true;
    BeginCommand(d);
    std::memset(d->packet, 0, sizeof d->packet);
    std::memcpy(d->packet, cdb, std::min<uint32_t>(cdbLength, kSimPacketSize));
    d->packetFill = kSimPacketSize;
    d->hostOut = dataOut;
    d->hostOutLength = dataOut ? dataOutLength : 0;
    d->hostLimit = 0xFFFE;
    d->fault = FindFault(d, true);
    // A drive that never takes the PACKET command never ends the command.
    if (d->fault != nullptr) {
        Hang(d);
        return;
    }
    Execute(d);
}

SimCommandState SimCommandRun(SimDrive* d, uint64_t now, uint64_t* wakeAt) {
    SimDriveAdvance(d, now);
    switch (d->phase) {
    case kPhaseIdle:
        d->hostOut = nullptr;  // the host's data belong to this command only
        d->hostOutLength = 0;
        return kCommandDone;
    case kPhaseBusy:
        *wakeAt = d->busyUntil;
        return kCommandBusy;
    default:
        return kCommandHung;
    }
}

void SimCommandReply(const SimDrive* d, SimReply* reply) {
    *reply = SimReply();
    if (d->status & kSimStatusBusy) {
        reply->scsiStatus = kSimScsiBusy;
    } else if (d->status & 0x01) {
        reply->scsiStatus = kSimScsiCheck;
        SimDriveSense(d, reply->sense);
    } else {
        reply->scsiStatus = kSimScsiGood;
    }
    if (d->anyPhase) {
        reply->direction = d->phaseDirection;
        reply->wanted = static_cast<uint32_t>(d->data.size());
        if (d->phaseDirection == kSimDataIn) {
            reply->data = d->data.data();
            reply->length = d->moved;
        } else if (d->phaseDirection == kSimDataOut) {
            reply->taken = d->moved;
        }
    }
}

void SimCommandAbandon(SimDrive* d) {
    if (d->phase == kPhaseIdle) return;
    TraceCommand(d);  // with the status it was left in: 80 while busy or hung
    d->phase = kPhaseIdle;
    d->status = kSimStatusGood;
    d->hostOut = nullptr;
    d->hostOutLength = 0;
}

// ---- the channel ------------------------------------------------------------------------

void SimChannelInit(SimChannel* channel, uint16_t base, uint32_t startTicks) {
    *channel = SimChannel();
    channel->base = base;
    channel->now = uint64_t{startTicks} * kSimMicrosPerTick;
    channel->lastOffChannel = -1;
}

uint32_t SimTicksOfDay(const SimChannel* channel) {
    return static_cast<uint32_t>(channel->now / kSimMicrosPerTick % 8640000);
}

uint32_t SimSteadyTicks(const SimChannel* channel) {
    return static_cast<uint32_t>(channel->now / kSimMicrosPerTick);
}

namespace {

// The register offset of port on this channel, or -1 when it is not one.
int RegisterOf(const SimChannel* ch, uint16_t port) {
    uint16_t offset = static_cast<uint16_t>(port - ch->base);
    return offset <= kSimRegStatus || offset == kSimRegAltStatus ? offset : -1;
}

// Every access takes bus time and lets the drives' busy time run on.  A
// poll is a Status read right after another; off this channel, where
// nothing tells the registers apart, a read right after a read of the same
// port: a host waiting on another channel's Status waits as long as on ours.
int Access(SimChannel* ch, uint16_t port, bool read) {
    int reg = RegisterOf(ch, port);
    bool status = read && (reg == kSimRegStatus || reg == kSimRegAltStatus);
    bool offChannel = read && reg < 0;
    bool poll = status ? ch->lastWasStatus : offChannel && ch->lastOffChannel == port;
    ch->now += poll ? kSimPollMicros : kSimAccessMicros;
    ch->lastWasStatus = status;
    ch->lastOffChannel = offChannel ? port : -1;
    for (SimDrive* d : ch->position) {
        if (d) SimDriveAdvance(d, ch->now);
    }
    return reg;
}

}  // namespace

uint8_t SimPortRead8(SimChannel* ch, uint16_t port) {
    int reg = Access(ch, port, true);
    SimDrive* d = ch->position[ch->selected];
    if (reg <= kSimRegData || !d) return kSimFloating;  // 8 bits of Data: nothing
    return SimDriveRead8(d, static_cast<uint16_t>(reg));
}

uint16_t SimPortRead16(SimChannel* ch, uint16_t port) {
    if (RegisterOf(ch, port) != kSimRegData) {  // an 8-bit register: two cycles
        uint8_t low = SimPortRead8(ch, port);
        return static_cast<uint16_t>(low | SimPortRead8(ch, static_cast<uint16_t>(port + 1)) << 8);
    }
    Access(ch, port, true);
    SimDrive* d = ch->position[ch->selected];
    return d ? SimDriveReadData(d) : 0xFFFF;
}

void SimPortWrite8(SimChannel* ch, uint16_t port, uint8_t value) {
    int reg = Access(ch, port, false);
    SimDrive* selected = ch->position[ch->selected];
    if (reg <= kSimRegData || reg == kSimRegAltStatus) return;  // Device Control: unused
    if (reg == kSimRegStatus) {
        if (selected) SimDriveWrite8(selected, kSimRegStatus, value);
        return;
    }
    // The task file is written to both drives, but not while the selected
    // one is busy with a command.
    if (selected && SimDriveBusy(selected)) return;
    for (SimDrive* d : ch->position) {
        if (d) SimDriveWrite8(d, static_cast<uint16_t>(reg), value);
    }
    if (reg == kSimRegDevice) ch->selected = (value & kSimSelectDev) ? 1 : 0;
}

void SimPortWrite16(SimChannel* ch, uint16_t port, uint16_t value) {
    if (RegisterOf(ch, port) != kSimRegData) {
        SimPortWrite8(ch, port, static_cast<uint8_t>(value));
        SimPortWrite8(ch, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
        return;
    }
    Access(ch, port, false);
    SimDrive* d = ch->position[ch->selected];
    if (d) SimDriveWriteData(d, value);
}
