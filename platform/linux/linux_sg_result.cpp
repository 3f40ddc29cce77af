// SPDX-License-Identifier: MIT
// What a request's result from the kernel means: the outcome, the bytes
// moved and the sense kept, and the same in the pass-through's terms with
// the line that tells a failure.  Plain code over the numbers the Linux
// SCSI layer reports: the scripted pass-throughs of the tests use it too.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux.h"
#include "platform/platform.h"

namespace {

// Host statuses (DID_*), driver statuses (DRIVER_*) and SAM status bytes.
enum : uint16_t {
    kDidOk = 0x00, kDidNoConnect = 0x01, kDidTimeOut = 0x03, kDidBadTarget = 0x04,
    kDidAbort = 0x05, kDidReset = 0x08,
};
enum : uint16_t { kDriverTimeout = 0x06, kDriverSense = 0x08, kDriverStatusMask = 0x0F };
enum : uint8_t { kStatusGood = 0x00, kStatusCheck = 0x02, kStatusTaskAborted = 0x40 };

}  // namespace

void SgClassify(SgRequest* request, uint8_t status, uint16_t hostStatus, uint16_t driverStatus,
                int32_t residual, uint32_t senseWritten) {
    request->scsiStatus = status;
    request->hostStatus = hostStatus;
    request->driverStatus = driverStatus;
    request->residual = residual;
    request->error = 0;
    // The residual is the kernel's word; a value outside the transfer (a
    // driver that counts wrong) never makes more bytes than were asked for.
    if (residual <= 0)
        request->moved = request->dataLength;
    else if (static_cast<uint32_t>(residual) >= request->dataLength)
        request->moved = 0;
    else
        request->moved = request->dataLength - static_cast<uint32_t>(residual);
    request->senseLength =
        static_cast<uint8_t>(senseWritten < kSgSenseBytes ? senseWritten : kSgSenseBytes);

    uint16_t driver = driverStatus & kDriverStatusMask;
    if (hostStatus == kDidNoConnect || hostStatus == kDidBadTarget)
        request->outcome = kSgDeviceGone;
    else if (hostStatus == kDidTimeOut || driver == kDriverTimeout)
        request->outcome = kSgTimedOut;
    else if (hostStatus == kDidAbort || hostStatus == kDidReset)
        request->outcome = kSgAborted;
    else if (hostStatus != kDidOk || (driver != 0 && driver != kDriverSense))
        request->outcome = kSgTransportError;
    else if ((status & 0xFE) == kStatusGood)
        request->outcome = kSgGood;
    else if ((status & 0xFE) == kStatusCheck)
        request->outcome = kSgCheckCondition;
    else if ((status & 0xFE) == kStatusTaskAborted)
        request->outcome = kSgAborted;
    else
        request->outcome = kSgOtherStatus;
}

void SgCallFailed(SgRequest* request, int error) {
    SgClassify(request, 0, 0, 0, static_cast<int32_t>(request->dataLength), 0);
    request->error = error;
    request->outcome = (error == ENODEV || error == ENXIO) ? kSgDeviceGone : kSgNotSent;
}

void SgPassOutcome(const SgRequest* request, const char* node, PassOutcome* outcome) {
    outcome->scsiStatus = request->scsiStatus;
    outcome->moved = request->moved;
    outcome->senseLength = request->senseLength;
    std::memcpy(outcome->sense, request->sense, sizeof outcome->sense);
    outcome->text[0] = '\0';
    char* text = outcome->text;
    const size_t size = sizeof outcome->text;
    switch (request->outcome) {
    case kSgGood:
    case kSgCheckCondition:
    case kSgOtherStatus:
        outcome->failure = PassFailure::kNone;
        return;
    case kSgTimedOut:
        outcome->failure = PassFailure::kTimedOut;
        // The time the command really took: a drive that no longer answers
        // can keep the kernel's error handling busy long past the time-out.
        std::snprintf(text, size, "kernel timeout: no end after %lu s, the kernel aborted the command",
                      static_cast<unsigned long>(
                          (request->durationMs > request->timeoutMs ? request->durationMs
                                                                    : request->timeoutMs) /
                          1000));
        return;
    case kSgAborted:
        outcome->failure = PassFailure::kAborted;
        std::snprintf(text, size,
                      "aborted: the kernel or the drive broke the command off (host status %02X, "
                      "status %02X)",
                      request->hostStatus, request->scsiStatus);
        return;
    case kSgDeviceGone:
        outcome->failure = PassFailure::kDeviceGone;
        std::snprintf(text, size, "device gone: %.160s is no longer there", ShownName(node).text);
        return;
    case kSgTransportError:
        outcome->failure = PassFailure::kOther;
        std::snprintf(text, size, "transport error: host status %02X, driver status %02X",
                      request->hostStatus, request->driverStatus);
        return;
    default:  // kSgNotSent
        outcome->failure = PassFailure::kRefused;
        if (request->error == EPERM || request->error == EACCES)
            std::snprintf(text, size,
                          "the kernel refused the command: root (CAP_SYS_RAWIO) is needed for "
                          "vendor commands");
        else
            std::snprintf(text, size, "the kernel refused the command: %.200s",
                          std::strerror(request->error));
        return;
    }
}
