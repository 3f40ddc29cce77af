// SPDX-License-Identifier: MIT
// The pass-through of the simulated machine: its drive under the name the
// system usually gives a CD/DVD drive (/dev/sg0 and /dev/sr0 on Linux, E:
// and CdRom0 on Windows), so that a run through --device is rehearsed as it
// will go on the real machine.  Each command block goes to the drive's
// command level (sim/drive.h) and takes the drive's own time on the
// machine's clock; a command that does not end within its time-out is
// given up, as the system would.  The host's side of the protocol is the
// program's own (atapi/pass_drive.cpp): nothing of it is used here.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/passthrough.h"
#include "platform/platform.h"
#include "sim/sim_platform.h"

namespace {

// The drive's names: the first is what fwid --scan lists first.
#ifdef _WIN32
const char* const kNames[2] = {"E:", "CdRom0"};
#else
const char* const kNames[2] = {"/dev/sg0", "/dev/sr0"};
#endif

// Whether name is one of the drive's names, in the forms the system's own
// pass-through takes for them (Windows: either case, \\.\ before it, a
// backslash after the letter).
bool NamesTheDrive(const char* name) {
#ifdef _WIN32
    auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (slash(name[0]) && slash(name[1]) && name[2] == '.' && slash(name[3])) name += 4;
    char folded[16];
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < sizeof folded; ++n)
        folded[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
    if (name[n] != '\0') return false;
    if (n == 3 && slash(folded[2])) --n;  // "E:\"
    folded[n] = '\0';
    return std::strcmp(folded, "E:") == 0 || std::strcmp(folded, "CDROM0") == 0;
#else
    return std::strcmp(name, kNames[0]) == 0 || std::strcmp(name, kNames[1]) == 0;
#endif
}

// The drive of the machine: the master, else the slave; null when the
// channel is empty.
SimDrive* TheDrive(SimMachine* m) {
    return m->channel.position[0] != nullptr ? m->channel.position[0] : m->channel.position[1];
}

}  // namespace

struct PassDevice {
    SimMachine* machine;
    SimDrive* drive;
    PassRequest request;  // the command in hand
    uint64_t started;     // when it was started, on the machine's clock
    bool inFlight;
};

Result SimPassOpen(void* context, const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNoSuchName;
    SimMachine* machine = static_cast<SimMachine*>(context);
    SimDrive* drive = TheDrive(machine);
    if (drive == nullptr) {
        Print("can't open device %s: no drive on fwsim's machine (--no-drive)\n", ShownName(name).text);
        return Result::kFailed;
    }
    if (!NamesTheDrive(name)) {
        Print("can't open device %s: no such device on fwsim's machine (its drive is %s or %s)\n",
              ShownName(name).text, kNames[0], kNames[1]);
        return Result::kFailed;
    }
    PassDevice* opened = new (std::nothrow) PassDevice();
    if (opened == nullptr) {
        Print("not enough core\n");
        *failure = PassOpenFailure::kOther;
        return Result::kFailed;
    }
    opened->machine = machine;
    opened->drive = drive;
    *failure = PassOpenFailure::kNone;
    *device = opened;
    return Result::kDone;
}

// A command still in hand is given up by the drive, as a system gives up
// one whose program went away.
void SimPassClose(PassDevice* device) {
    if (device == nullptr) return;
    if (device->inFlight) SimCommandAbandon(device->drive);
    delete device;
}

Result SimPassDropPrivileges(void*) { return Result::kDone; }

// The simulated drive's disc is told by TEST UNIT READY alone (--disc).
bool SimPassMountPoint(PassDevice*, char*, size_t) { return false; }

Result SimPassStart(PassDevice* device, const PassRequest* request, PassOutcome* outcome) {
    *outcome = PassOutcome{};
    if (device->inFlight) SimCommandAbandon(device->drive);
    device->request = *request;
    device->started = SimNow(device->machine);
    device->inFlight = true;
    const bool out = request->direction == PassDirection::kToDevice;
    SimCommandStart(device->drive, device->started, request->cdb, request->cdbLength,
                    out ? request->data : nullptr, out ? request->dataLength : 0);
    return Result::kDone;
}

namespace {

// The ended command's outcome: its status, the data-in the request has
// room for, the bytes moved either way, the sense of a CHECK CONDITION.
void Ended(PassDevice* device, PassOutcome* outcome) {
    const PassRequest& r = device->request;
    SimReply reply;
    SimCommandReply(device->drive, &reply);
    outcome->failure = PassFailure::kNone;
    outcome->scsiStatus = reply.scsiStatus;
    if (reply.scsiStatus == kSimScsiCheck) {
        outcome->senseLength = kSimSenseSize;
        std::memcpy(outcome->sense, reply.sense, kSimSenseSize);
    } else if (r.direction == PassDirection::kFromDevice && reply.data != nullptr) {
        outcome->moved = reply.length < r.dataLength ? reply.length : r.dataLength;
        std::memcpy(r.data, reply.data, outcome->moved);
    } else if (r.direction == PassDirection::kToDevice && reply.direction == kSimDataOut) {
        outcome->moved = reply.taken < r.dataLength ? reply.taken : r.dataLength;
    }
}

}  // namespace

bool SimPassWait(PassDevice* device, PassOutcome* outcome, uint32_t waitMs) {
    if (!device->inFlight) return true;
    const uint64_t until = SimNow(device->machine) + static_cast<uint64_t>(waitMs) * 1000u;
    // A signal held before this wait is the caller's to act on already: only
    // one that comes now ends the wait early (the commit's wait goes on).
    const bool heldBefore = HeldSignal() != 0;
    const uint64_t deadline = device->started + uint64_t{device->request.timeoutMs} * 1000u;
    for (;;) {
        uint64_t now = SimNow(device->machine);
        uint64_t wakeAt = deadline;
        SimCommandState state = SimCommandRun(device->drive, now, &wakeAt);
        if (state == kCommandDone) {
            device->inFlight = false;
            Ended(device, outcome);
            return true;
        }
        if (now >= deadline) {
            SimCommandAbandon(device->drive);
            device->inFlight = false;
            *outcome = PassOutcome{};
            outcome->failure = PassFailure::kTimedOut;
            std::snprintf(outcome->text, sizeof outcome->text,
                          "fwsim timeout: no end after %u ms, the drive gave the command up",
                          static_cast<unsigned>(device->request.timeoutMs));
            return true;
        }
        if (now >= until || MachineKeyWaiting(&device->machine->machine) ||
            (!heldBefore && HeldSignal() != 0))
            return false;
        uint64_t next = until < deadline ? until : deadline;
        if (state == kCommandBusy && wakeAt > now && wakeAt < next) next = wakeAt;
        SimWaitUntil(device->machine, next);
    }
}

// The drive under its first name, its second beside it, asked with INQUIRY
// by fwid as any drive is.
Result SimPassListDevices(void* context, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    *count = 0;
    if (TheDrive(static_cast<SimMachine*>(context)) == nullptr) {
        Print("no drive on fwsim's machine (--no-drive)\n");
        return Result::kFailed;
    }
    *count = 1;
    if (max == 0) return Result::kDone;
    list[0] = PassDeviceEntry{};
    std::snprintf(list[0].name, sizeof list[0].name, "%s", kNames[0]);
    std::snprintf(list[0].secondName, sizeof list[0].secondName, "%s", kNames[1]);
    return Result::kDone;
}

// Every name of the machine's drive is fwsim's.
bool SimPassSimulatedDrive(void*, const char* name) { return NamesTheDrive(name); }

// No record of drives beside the drive itself.
Result SimPassListKnownDrives(void*, PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    return Result::kFailed;
}

// The simulated machine's drive hangs on no USB bridge (fwsim --serve-usb
// puts one in front of it for the kernel's side).
bool SimPassAttachmentOf(void*, const char*, PassAttachment* attachment) {
    *attachment = PassAttachment();
    return false;
}

PassThrough SimPassThrough(SimMachine* machine) {
    return PassThrough{machine,        SimPassOpen,        SimPassClose,
                       SimPassDropPrivileges, SimPassStart, SimPassWait,
                       SimPassMountPoint,  SimPassListDevices, SimPassListKnownDrives,
                       SimPassSimulatedDrive, SimPassAttachmentOf};
}
