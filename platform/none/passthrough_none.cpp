// SPDX-License-Identifier: MIT
// The pass-through of a machine that has none (the simulated drive, the test
// devices): every drive is refused with one line.
#include "platform/passthrough.h"

#include "platform/platform.h"

Result NoPassOpen(void*, const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNoSuchName;  // no name leads to a drive here
    Print("can't open device %s: SCSI generic devices are not available here\n",
          ShownName(name).text);
    return Result::kFailed;
}

void NoPassClose(PassDevice*) {}

bool NoPassMountPoint(PassDevice*, char*, size_t) { return false; }
bool NoPassSimulatedDrive(void*, const char*) { return false; }

Result NoPassDropPrivileges(void*) { return Result::kDone; }

// Never reached: no drive opens.
Result NoPassStart(PassDevice*, const PassRequest*, PassOutcome* outcome) {
    *outcome = PassOutcome{};
    outcome->failure = PassFailure::kRefused;
    return Result::kFailed;
}

bool NoPassWait(PassDevice*, PassOutcome*, uint32_t) { return true; }

Result NoPassListDevices(void*, PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    Print("SCSI generic devices are not available here\n");
    return Result::kFailed;
}

// No record of drives to offer: kFailed, and nothing printed.
Result NoPassListKnownDrives(void*, PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    return Result::kFailed;
}

bool NoPassAttachmentOf(void*, const char*, PassAttachment* attachment) {
    *attachment = PassAttachment();
    return false;
}

const PassThrough kNoPassThrough = {
    nullptr,
    NoPassOpen,
    NoPassClose,
    NoPassDropPrivileges,
    NoPassStart,
    NoPassWait,
    NoPassMountPoint,
    NoPassListDevices,
    NoPassListKnownDrives,
    NoPassSimulatedDrive,
    NoPassAttachmentOf,
};
