// SPDX-License-Identifier: MIT
// The SCSI pass-through of the operating system: one command packet and its
// data sent to a drive that a system driver owns (an ATA/ATAPI host driver,
// AHCI, a USB bridge).  The system runs the register protocol, the time-out
// and the autosense; the program gets the status, the bytes moved and the
// sense data back.  A pass-through is a value, a record of operations
// (PassThrough) that the machine carries (platform/machine.h); every
// operating system fills it in its own folder, and the names it opens, the
// numbers its drivers report and the words for a failure stay there.
//
//   platform/linux/linux_passthrough.cpp
//                                    Linux: /dev/sgN (written, polled, read,
//                                    so that a key is seen while a command
//                                    is in flight) or SG_IO on /dev/srN
//   platform/windows/windows_passthrough.cpp
//                                    Windows: IOCTL_SCSI_PASS_THROUGH_DIRECT
//                                    on E: or CdRom0, overlapped
//   sim/sim_passthrough.cpp          the simulated machine: its drive as
//                                    /dev/sg0 and /dev/sr0 (Windows: E:,
//                                    CdRom0)
//   platform/none/passthrough_none.cpp
//                                    a machine without one (the test
//                                    devices): "not available"
//   tests/                           scripted pass-throughs for the unit tests
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/result.h"

enum class PassDirection : uint8_t { kNone, kToDevice, kFromDevice };

// Why a command did not end with a status from the drive.
enum class PassFailure : uint8_t {
    kNone,        // the drive answered: scsiStatus says how
    kTimedOut,    // the system's time-out ran out (it aborted the command)
    kAborted,     // aborted or reset by the system or the drive
    kDeviceGone,  // the drive went away (unplugged, detached)
    kRefused,     // the system would not send it
    kOther,       // the host adapter or the system driver failed it
};

enum : uint32_t {
    kPassSenseBytes = 32,   // sense bytes an outcome holds at most
    kPassTextBytes = 256,   // the back end's line, its terminating zero included
};

struct PassRequest {
    const uint8_t* cdb;       // the command packet
    uint8_t cdbLength;        // 6 .. 16
    PassDirection direction;
    uint8_t* data;            // data-out source or data-in storage
    uint32_t dataLength;      // bytes the command moves at most
    uint32_t timeoutMs;       // the system's time-out for the command
};

struct PassOutcome {
    PassFailure failure;
    uint8_t scsiStatus;       // the SAM status byte (0x02 CHECK CONDITION, ...)
    uint32_t moved;           // bytes moved, within 0 .. dataLength
    uint8_t senseLength;      // sense bytes the system fetched
    uint8_t sense[kPassSenseBytes];
    // For a failure: the one line (without its line feed) that says what
    // became of the command, in the system's terms ("kernel timeout: ...").
    char text[kPassTextBytes];
};

// One open drive: the back end's own record.
struct PassDevice;

// Why a drive did not open, for the caller to say what to do about it.
enum class PassOpenFailure : uint8_t {
    kNone,        // it opened
    kNoSuchName,  // nothing has that name, or no drive can be named so here
    kNotDrive,    // the name is something else than a drive the pass-through takes
    kInUse,       // another program holds the drive
    kNotAllowed,  // this user may not open it for its commands
    kGone,        // the name is there, the device behind it is not (unplugged, no driver)
    kOther,       // another reason: the line printed says it
};

// What a drive hangs on, as far as the system says: a USB bridge (a
// USB-to-IDE or USB-to-SATA adapter, an enclosure) with its USB ID and the
// system's driver of it.
struct PassAttachment {
    bool usb;              // behind a USB bridge
    bool usbId;            // vendor and product are known
    uint16_t vendor, product;
    char driver[32];       // "usb-storage", "uas"; empty when the system does not say
};

// The unit serial number (vital product data page 0x80) of every drive fwsim
// simulates; a drive whose serial number begins so is fwsim's.
constexpr char kSimulatedSerial[] = "FWSIM-REHEARSAL";
enum : uint32_t { kSimulatedSerialMark = 5 };  // "FWSIM": the part a host compares

// One drive of the system, for a list of them.
struct PassDeviceEntry {
    char name[128];        // what PassOpen takes
    char secondName[64];   // another name of the same drive ("-" shows for none); empty when none
    bool identified;       // identity holds what the system already knows of the drive
    uint8_t identity[36];  // standard INQUIRY data (type, vendor, product, revision)
};
// What a pass-through does, on the context it was made with (open, the
// lists, the privileges) or on a drive it opened (the rest).
struct PassThrough {
    void* context;
    // Opens the drive the system knows by name (an opaque string: a device
    // node, a device path).  kDone and *device set; kFailed with one line
    // printed that names the drive and the reason, and *failure says which.
    Result (*open)(void* context, const char* name, PassDevice** device,
                   PassOpenFailure* failure);
    // A request still in flight is left to the system, which drops its reply.
    void (*close)(PassDevice* device);
    // Before any drive is opened: gives up every privilege but what opening
    // a drive and sending it vendor commands need.  kDone, or kFailed with
    // its message.
    Result (*dropPrivileges)(void* context);
    // Sends the request; the request's storage must stay until the command
    // has ended.  kDone: the system has it (wait collects the end), or it
    // has ended already; kFailed: not sent, the outcome filled in (a failure
    // and its text).
    Result (*start)(PassDevice* device, const PassRequest* request, PassOutcome* outcome);
    // Waits up to waitMs for the end of the request started last; where the
    // system lets one wait watch them, a key on the terminal or a held
    // signal (HoldSignals) ends it sooner.  true: it has ended and the
    // outcome is filled in; false: still in flight.
    bool (*wait)(PassDevice* device, PassOutcome* outcome, uint32_t waitMs);
    // A file system on the drive's medium is mounted: true, with where (at
    // most size - 1 bytes of it) in mountPoint.  False when none is, or the
    // system cannot tell.
    bool (*mountPoint)(PassDevice* device, char* mountPoint, size_t size);
    // The drives the system has, in its own order.  *count is how many
    // there are; at most max are stored.  kDone (also for none), or kFailed
    // when the list cannot be read (with its line printed).  A back end that
    // leaves identified false has each drive asked with INQUIRY by the
    // caller.
    Result (*listDevices)(void* context, PassDeviceEntry* list, uint32_t max, uint32_t* count);
    // The same list with each drive's identity as the system keeps it on
    // record (identified set where it has one), without opening any drive
    // or sending anything.  kDone (also for none); kFailed when the system
    // keeps no such record (nothing printed) or it cannot be read (its line
    // printed).
    Result (*listKnownDrives)(void* context, PassDeviceEntry* list, uint32_t max,
                              uint32_t* count);
    // Whether what the system shows of the drive behind name, without
    // sending it anything, marks it as one fwsim simulates: on Linux a
    // drive of the kernel's loopback SCSI target (tcm_loop), or one whose
    // unit serial number, as the kernel read it, or whose USB device's
    // serial number is fwsim's; under fwsim, every name of its own drive.
    // false where the system shows nothing of the kind.
    bool (*simulatedDrive)(void* context, const char* name);
    // The attachment of the drive the system knows by name, without opening
    // it.  true behind a USB bridge; false when the drive is not, or the
    // system does not say (the record zeroed).
    bool (*attachmentOf)(void* context, const char* name, PassAttachment* attachment);
};

// The pass-through of a machine that has none (platform/none/
// passthrough_none.cpp): every drive is refused with one line.
extern const PassThrough kNoPassThrough;

// The operations, for the callers' convenience.
inline Result PassOpen(const PassThrough* p, const char* name, PassDevice** device,
                       PassOpenFailure* failure) {
    return p->open(p->context, name, device, failure);
}
inline void PassClose(const PassThrough* p, PassDevice* device) { p->close(device); }
inline Result PassDropPrivileges(const PassThrough* p) { return p->dropPrivileges(p->context); }
inline Result PassStart(const PassThrough* p, PassDevice* device, const PassRequest* request,
                        PassOutcome* outcome) {
    return p->start(device, request, outcome);
}
inline bool PassWait(const PassThrough* p, PassDevice* device, PassOutcome* outcome,
                     uint32_t waitMs) {
    return p->wait(device, outcome, waitMs);
}
inline bool PassMountPoint(const PassThrough* p, PassDevice* device, char* mountPoint,
                           size_t size) {
    return p->mountPoint(device, mountPoint, size);
}
inline Result PassListDevices(const PassThrough* p, PassDeviceEntry* list, uint32_t max,
                              uint32_t* count) {
    return p->listDevices(p->context, list, max, count);
}
inline Result PassListKnownDrives(const PassThrough* p, PassDeviceEntry* list, uint32_t max,
                                  uint32_t* count) {
    return p->listKnownDrives(p->context, list, max, count);
}
inline bool PassSimulatedDrive(const PassThrough* p, const char* name) {
    return p->simulatedDrive(p->context, name);
}
inline bool PassAttachmentOf(const PassThrough* p, const char* name, PassAttachment* attachment) {
    return p->attachmentOf(p->context, name, attachment);
}
