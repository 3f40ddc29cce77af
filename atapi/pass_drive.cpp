// SPDX-License-Identifier: MIT
// The drive through the system's SCSI pass-through (platform/
// passthrough.h): a back end of the drive handle (atapi/transport.h).
// The system runs the register protocol, the time-out and the autosense;
// this side sends the packet and its data, waits for its end in one wait
// that a key (or a held signal) also ends, and reads the status, the bytes moved
// and the sense the system hands back.
#include <cstring>

#include "atapi/drive.h"
#include "atapi/transport.h"
#include "platform/platform.h"
#include "platform/passthrough.h"

namespace {

enum : uint32_t {
    kMsPerTick = 10,
    kDataOutTimeout = 2000,  // ticks: a command that sends data has 20 s
    kFixedSenseBytes = 18,
};
// The wait for a command's end lasts past the system's own time-out, which
// ends the command first.
enum : uint32_t { kWaitMarginMs = 1000 };

// The sense data as the front end reads it, in fixed format (key in byte 2,
// ASC and ASCQ in 12 and 13): fixed-format data as they came, descriptor
// format (72h/73h) moved into those places.  A CHECK CONDITION that came
// without sense data reads as zeros; the system has already asked the
// drive, so no second REQUEST SENSE is sent.
void KeepSense(const PassOutcome* ended, PacketOutcome* outcome) {
    const uint8_t* s = ended->sense;
    uint32_t length = ended->senseLength < kPassSenseBytes ? ended->senseLength
                                                            : uint32_t{kPassSenseBytes};
    uint8_t format = length > 0 ? (s[0] & 0x7F) : 0;
    std::memset(outcome->sense, 0, kFixedSenseBytes);
    outcome->senseLength = kFixedSenseBytes;
    if (format == 0x72 || format == 0x73) {
        outcome->sense[0] = format == 0x72 ? 0x70 : 0x71;
        if (length >= 2) outcome->sense[2] = s[1] & 0x0F;
        if (length >= 3) outcome->sense[12] = s[2];
        if (length >= 4) outcome->sense[13] = s[3];
        return;
    }
    std::memcpy(outcome->sense, s, length);
    if (length > kFixedSenseBytes) outcome->senseLength = static_cast<uint8_t>(length);
}

enum : uint8_t { kStatusGood = 0x00, kStatusCheck = 0x02 };

void RunPass(Drive* drive, const PacketRequest* packet, PacketOutcome* outcome) {
    PassDevice* device = static_cast<PassDevice*>(drive->self);
    uint32_t timeout = packet->timeout;
    PassRequest request = {};
    request.cdb = packet->packet;
    request.cdbLength = kPacketSize;
    DataPhase phase = DataPhase::kNone;
    if (packet->dataOut != nullptr && packet->dataOut->length != 0) {
        DataBuffer* out = packet->dataOut;
        phase = DataPhase::kOut;
        request.direction = PassDirection::kToDevice;
        request.data = out->data;
        request.dataLength = out->length <= out->capacity ? out->length : out->capacity;
        if (timeout < kDataOutTimeout) timeout = kDataOutTimeout;
    } else if (packet->dataIn != nullptr && packet->dataIn->capacity != 0) {
        DataBuffer* in = packet->dataIn;
        phase = DataPhase::kIn;
        request.direction = PassDirection::kFromDevice;
        request.data = in->data;
        request.dataLength = in->capacity;
        // A system does not always say how much a drive sent (Linux's libata
        // for one): what the drive did not send must not be what the
        // storage held.
        std::memset(in->data, 0, in->capacity);
        in->length = 0;
    }
    // The command's own time-out goes to the system, in debug mode too: its
    // clock does not stand still, and a command it never times out
    // would keep the drive from everyone else.
    request.timeoutMs = timeout * kMsPerTick;

    PassOutcome ended = {};
    drive->run->failure = PassFailure::kNone;
    const PassThrough* pass = drive->run->machine->pass;
    if (PassStart(pass, device, &request, &ended) == Result::kDone) {
        // One wait for the whole command, which the system's time-out ends
        // and a key (or a held signal) cuts short: a key ends the run here,
        // and the request in flight is left to the system.  A status line
        // on a terminal is the one thing it wakes for by itself (once a
        // second, to draw it again).
        const uint32_t limit = request.timeoutMs + kWaitMarginMs;
        const uint32_t started = ReadTicks(drive->run);
        uint32_t left = limit;
        while (!PassWait(pass, device, &ended, left < StatusDueMs() ? left : StatusDueMs())) {
            uint32_t waited = ElapsedTicks(started, ReadTicks(drive->run)) * kMsPerTick;
            if (waited >= limit && drive->run->scanning) {
                Print("no answer within %u s: the command is left to the system\n",
                      static_cast<unsigned>(limit / 1000));
                outcome->status = PacketStatus::kFailed;
                return;
            }
            left = waited < limit ? limit - waited : kWaitMarginMs;
            if (LookForBreak(drive->run)) {
                outcome->status = PacketStatus::kBreak;
                return;
            }
        }
    }
    drive->run->failure = ended.failure;
    outcome->moved = ended.moved;
    if (phase == DataPhase::kIn) packet->dataIn->length = ended.moved;
    // A data phase took place when bytes moved; a command that moved none
    // ends as one without data, as on the IDE path.
    outcome->phase = ended.moved != 0 ? phase : DataPhase::kNone;
    const uint8_t status = ended.scsiStatus & 0xFE;
    if (ended.failure == PassFailure::kNone && status == kStatusGood) {
        outcome->status = PacketStatus::kGood;
        outcome->phaseEnded = true;
        return;
    }
    if (ended.failure == PassFailure::kNone && status == kStatusCheck) {
        outcome->status = PacketStatus::kCheck;
        outcome->phaseEnded = true;
        KeepSense(&ended, outcome);
        return;
    }
    ShowProgress(packet->progress, ended.moved);
    // The system's own words for a failure; a status that is neither GOOD
    // nor CHECK CONDITION (BUSY, RESERVATION CONFLICT, ...) by its number.
    if (ended.failure == PassFailure::kNone)
        Print("status %02X from the drive\n", ended.scsiStatus);
    else
        Print("%s\n", ended.text);
    outcome->status = PacketStatus::kFailed;
}

void ClosePass(Drive* drive) {
    PassClose(drive->run->machine->pass, static_cast<PassDevice*>(drive->self));
}

const PacketOps kPassOps = {"pass-through", nullptr, RunPass, ClosePass};

}  // namespace

bool DriveMountPoint(const Drive* drive, char* mountPoint, size_t size) {
    return drive->ops == &kPassOps &&
           PassMountPoint(drive->run->machine->pass, static_cast<PassDevice*>(drive->self),
                          mountPoint, size);
}

Result OpenPassDrive(const char* name, RunContext* run, Drive* drive, PassOpenFailure* failure) {
    *drive = Drive{};
    PassDevice* device = nullptr;
    PassOpenFailure why = PassOpenFailure::kNone;
    Result opened = PassOpen(run->machine->pass, name, &device, &why);
    if (failure != nullptr) *failure = why;
    if (opened != Result::kDone) return Result::kFailed;
    *drive = Drive{&kPassOps, device, run};
    // From here to the end of the run SIGINT, SIGTERM, SIGHUP and SIGQUIT are
    // acted on between commands only, as on the IDE path.
    HoldSignals();
    return Result::kDone;
}
