// SPDX-License-Identifier: MIT
// The pass-through of a machine that has none (the simulated drive, the test
// devices): every drive is refused with one line.
#include "platform/passthrough.h"

#include "platform/platform.h"

Result PassOpen(const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNoSuchName;  // no name leads to a drive here
    Print("can't open device %s: SCSI generic devices are not available here\n",
          ShownName(name).text);
    return Result::kFailed;
}

void PassClose(PassDevice*) {}

bool PassMountPoint(PassDevice*, char*, size_t) { return false; }
bool PassSimulatedDrive(const char*) { return false; }

Result PassDropPrivileges() { return Result::kDone; }

// Never reached: no drive opens.
Result PassStart(PassDevice*, const PassRequest*, PassOutcome* outcome) {
    *outcome = PassOutcome{};
    outcome->failure = PassFailure::kRefused;
    return Result::kFailed;
}

bool PassWait(PassDevice*, PassOutcome*, uint32_t) { return true; }

Result PassListDevices(PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    Print("SCSI generic devices are not available here\n");
    return Result::kFailed;
}

// No record of drives to offer: kFailed, and nothing printed.
Result PassListKnownDrives(PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    return Result::kFailed;
}

bool PassAttachmentOf(const char*, PassAttachment* attachment) {
    *attachment = PassAttachment();
    return false;
}
