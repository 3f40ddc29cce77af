// The transport through the kernel's SCSI generic pass-through, a back end
// of the transport seam (atapi/transport.h).  The kernel runs the register
// protocol, the time-out and the autosense; this side sends the packet and
// its data, waits in slices of 10 ms so that a key is seen while the drive
// works, and reads the status, residual and sense the kernel hands back.
#include "atapi/sg_transport.h"

#include <cerrno>
#include <cstring>

#include "atapi/ports.h"
#include "atapi/transport.h"
#include "platform/platform.h"
#include "platform/sg.h"

namespace {

enum : uint32_t {
    kMsPerTick = 10,
    kDataOutTimeout = 2000,  // ticks: a command that sends data has 20 s
    kFixedSenseBytes = 18,
};
enum : int { kWaitSliceMs = 10 };

SgDevice device = {-1, 0, 0, 0, {}};

// The sense data as the front end reads it, in fixed format (key in byte 2,
// ASC and ASCQ in 12 and 13): fixed-format data as they came, descriptor
// format (72h/73h) moved into those places.  A CHECK CONDITION that came
// without sense data reads as zeros; the kernel has already asked the
// drive, so no second REQUEST SENSE is sent.
void KeepSense(const SgRequest* request, PacketOutcome* outcome) {
    const uint8_t* s = request->sense;
    uint8_t format = request->senseLength > 0 ? (s[0] & 0x7F) : 0;
    std::memset(outcome->sense, 0, kFixedSenseBytes);
    outcome->senseLength = kFixedSenseBytes;
    if (format == 0x72 || format == 0x73) {
        outcome->sense[0] = format == 0x72 ? 0x70 : 0x71;
        if (request->senseLength >= 2) outcome->sense[2] = s[1] & 0x0F;
        if (request->senseLength >= 3) outcome->sense[12] = s[2];
        if (request->senseLength >= 4) outcome->sense[13] = s[3];
        return;
    }
    std::memcpy(outcome->sense, s, request->senseLength);
    if (request->senseLength > kFixedSenseBytes) outcome->senseLength = request->senseLength;
}

// The one line for a command the kernel did not end with a status from the
// drive.
void PrintFailure(const SgRequest* request, uint32_t timeoutTicks) {
    switch (request->outcome) {
    case kSgTimedOut:
        Print("kernel timeout: no end after %lu s, the kernel aborted the command\n",
              static_cast<unsigned long>(timeoutTicks / 100));
        break;
    case kSgAborted:
        Print("aborted: the kernel or the drive broke the command off (host status %02X, "
              "status %02X)\n",
              request->hostStatus, request->scsiStatus);
        break;
    case kSgDeviceGone:
        Print("device gone: %s is no longer there\n", device.node);
        break;
    case kSgTransportError:
        Print("transport error: host status %02X, driver status %02X\n", request->hostStatus,
              request->driverStatus);
        break;
    case kSgOtherStatus:
        Print("status %02X from the drive\n", request->scsiStatus);
        break;
    default:  // kSgNotSent
        if (request->error == EPERM || request->error == EACCES)
            Print("the kernel refused the command: root (CAP_SYS_RAWIO) is needed for vendor "
                  "commands\n");
        else
            Print("the kernel refused the command: %s\n", std::strerror(request->error));
        break;
    }
}

void RunSg(const PacketRequest* packet, PacketOutcome* outcome) {
    uint32_t timeout = packet->timeout;
    SgRequest request = {};
    request.cdb = packet->packet;
    request.cdbLength = kPacketSize;
    DataPhase phase = DataPhase::kNone;
    if (packet->dataOut != nullptr && packet->dataOut->length != 0) {
        DataBuffer* out = packet->dataOut;
        phase = DataPhase::kOut;
        request.direction = kSgToDevice;
        request.data = out->data;
        request.dataLength = out->length <= out->capacity ? out->length : out->capacity;
        if (timeout < kDataOutTimeout) timeout = kDataOutTimeout;
    } else if (packet->dataIn != nullptr && packet->dataIn->capacity != 0) {
        DataBuffer* in = packet->dataIn;
        phase = DataPhase::kIn;
        request.direction = kSgFromDevice;
        request.data = in->data;
        request.dataLength = in->capacity;
        // The kernel does not always say how much a drive behind libata
        // sent: what the drive did not send must not be what the storage held.
        std::memset(in->data, 0, in->capacity);
        in->length = 0;
    }
    // The command's own time-out goes to the kernel, in debug mode too: the
    // kernel's clock does not stand still, and a command it never times out
    // would keep the drive from everyone else.
    request.timeoutMs = timeout * kMsPerTick;

    if (SgStart(&device, &request) == 0) {
        // ReadTicks looks at the keyboard: a key ends the run here, and the
        // request in flight is left to the kernel.
        while (SgWait(&device, &request, kWaitSliceMs) == 0) {
            ReadTicks();
            if (UserBreakSeen()) {
                outcome->status = PacketStatus::kBreak;
                return;
            }
        }
    }
    outcome->moved = request.moved;
    if (phase == DataPhase::kIn) packet->dataIn->length = request.moved;
    // A data phase took place when bytes moved; a command that moved none
    // ends as one without data, as on the IDE path.
    outcome->phase = request.moved != 0 ? phase : DataPhase::kNone;
    switch (request.outcome) {
    case kSgGood:
        outcome->status = PacketStatus::kGood;
        outcome->phaseEnded = true;
        return;
    case kSgCheckCondition:
        outcome->status = PacketStatus::kCheck;
        outcome->phaseEnded = true;
        KeepSense(&request, outcome);
        return;
    default:
        ShowProgress(packet->progress, request.moved);
        PrintFailure(&request, timeout);
        outcome->status = PacketStatus::kFailed;
        return;
    }
}

const PacketTransport kSgTransport = {"SCSI generic", nullptr, RunSg};

}  // namespace

int OpenSgTransport(const char* path) {
    CloseSgTransport();
    if (SgOpen(path, &device) != 0) return 1;
    SetTransport(&kSgTransport);
    // From here to the end of the run SIGINT, SIGTERM, SIGHUP and SIGQUIT are
    // acted on between commands only, as on the IDE path.
    HoldSignals();
    return 0;
}

void CloseSgTransport() {
    if (device.fd < 0) return;
    SgClose(&device);
    SetTransport(nullptr);
}
