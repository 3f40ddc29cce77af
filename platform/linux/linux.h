// SPDX-License-Identifier: MIT
// What only Linux provides: the privileges kept through a change of user,
// and the kernel's SCSI generic interface under the pass-through of
// platform/passthrough.h, with the numbers the Linux SCSI layer reports
// (host statuses DID_*, driver statuses DRIVER_*), for the Linux back end,
// its tests and the self-test of the QEMU machine.
//
//   platform/linux/linux_x86.cpp          ports, privileges, clock, keyboard
//   platform/linux/linux_ioports.cpp      whose ports a channel's base names
//   platform/linux/linux_sg.cpp           /dev/sgN (written, polled, read) or
//                                         SG_IO on /dev/srN
//   platform/linux/linux_passthrough.cpp  the pass-through on them
//   platform/linux/linux_system.cpp       the machine made of these
//   platform/linux/linux_sg_result.cpp    what the kernel's numbers mean, in the
//                                         pass-through's terms
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/passthrough.h"
#include "platform/posix/posix.h"

// The processor has I/O ports (x86): the IDE channel can be driven.
#if defined(__i386__) || defined(__x86_64__)
#define FWOPX_HAVE_PORTS 1
#else
#define FWOPX_HAVE_PORTS 0
#endif

// The Linux machine's own operations (platform/linux/linux_x86.cpp), which
// platform/linux/linux_system.cpp makes the machine of: the steady clock
// (CLOCK_MONOTONIC), the one wait for a key or a held signal (WaitForNode),
// and, with FWOPX_HAVE_PORTS, the ports through ioperm().
uint32_t LinuxSteadyTicks(void* context);
void LinuxWaitForKey(void* context, uint32_t waitMs);
const char* LinuxPortsRefusal(void* context);
uint8_t LinuxPortRead8(void* context, uint16_t port);
uint16_t LinuxPortRead16(void* context, uint16_t port);
void LinuxPortWrite8(void* context, uint16_t port, uint8_t value);
void LinuxPortWrite16(void* context, uint16_t port, uint16_t value);
Result LinuxGrantChannelPorts(void* context, uint16_t first, uint16_t count);

// The pass-through on SG nodes (platform/linux/linux_passthrough.cpp).
extern const PassThrough kLinuxPassThrough;
// Its attachmentOf (platform/linux/linux_attachment.cpp).
bool LinuxPassAttachmentOf(void* context, const char* name, PassAttachment* attachment);

// The machine's privileges given up once the channel's ports are granted
// (grantChannelPorts, platform/machine.h), but the capabilities in keep (a mask
// of bits 1 << CAP_..., of those below 32) stay, as far as the process holds
// them.  0 done; 1 with its message.
int DropPrivilegesBut(uint32_t keep);

// Whether the eight ports from portBase on may be driven by this program:
// only when procRoot/ioports shows them inside the range of a PCI IDE
// controller (class 01, subclass 01) whose sysfs resource file (under
// sysRoot/bus/pci/devices) has them too, or they are a legacy channel
// (1F0, 170, 1E8, 168) of an IDE controller in legacy mode; and never when
// a kernel driver holds them (a claim nested in the range, "ata_piix").
// 0 taken; 1 refused, with one line that names the base and why.  The
// roots are "/proc" and "/sys" but for the tests.
int CheckChannelOwner(uint16_t portBase, const char* procRoot, const char* sysRoot);

enum SgDirection : uint8_t { kSgNoData = 0, kSgToDevice = 1, kSgFromDevice = 2 };

// What became of a request.
enum SgOutcome : uint8_t {
    kSgGood = 0,            // status GOOD
    kSgCheckCondition = 1,  // CHECK CONDITION; the sense data the kernel fetched
    kSgTimedOut = 2,        // the kernel's time-out ran out (it aborted the command)
    kSgAborted = 3,         // aborted or reset by the kernel, or TASK ABORTED
    kSgDeviceGone = 4,      // the device went away (unplugged, detached)
    kSgTransportError = 5,  // the host adapter or the kernel driver failed it
    kSgOtherStatus = 6,     // BUSY, RESERVATION CONFLICT, TASK SET FULL, ...
    kSgNotSent = 7,         // the kernel refused to send it (error number in error)
};

enum : uint32_t { kSgSenseBytes = 32 };

struct SgRequest {
    // Filled in by the caller.
    const uint8_t* cdb;   // the command packet
    uint8_t cdbLength;    // 6 .. 16
    uint8_t direction;    // SgDirection
    uint8_t* data;        // data-out source or data-in storage
    uint32_t dataLength;  // bytes the command moves at most
    uint32_t timeoutMs;   // the kernel's time-out for the command
    uint32_t durationMs;  // set when it ended: how long the kernel had it (0 unknown)

    // Filled in when the request has ended.
    uint8_t outcome;        // SgOutcome
    uint8_t scsiStatus;     // the SAM status byte (0x02 CHECK CONDITION, ...)
    uint16_t hostStatus;    // the host adapter's status (DID_*)
    uint16_t driverStatus;  // the kernel driver's status (DRIVER_*)
    int32_t residual;       // dataLength less the bytes moved, as the kernel says
    uint32_t moved;         // bytes moved: dataLength - residual, within 0 .. dataLength
    int error;              // errno for kSgNotSent and a device gone at a call
    uint8_t senseLength;    // sense bytes the kernel wrote
    uint8_t sense[kSgSenseBytes];
};

struct SgDevice {
    int fd;                // -1 when closed
    uint8_t asynchronous;  // an SG node: requests are written, polled and read
    uint8_t inFlight;      // a request has been written and not yet read
    int32_t packId;        // tag of the latest request
    char node[128];        // the node opened (/dev/sgN, or the block node)
};

// Opens PATH: a SCSI generic node (/dev/sgN), or a CD/DVD block node
// (/dev/srN), in which case the SG node behind it is used when the kernel
// has one.  Anything else is refused.  0 opened; 1 not, with one line
// printed that names the node and the reason, and *failure (when given)
// says which.
int SgOpen(const char* path, SgDevice* device, PassOpenFailure* failure = nullptr);
void SgClose(SgDevice* device);
// When set (by a test), called with the real name of the node SgOpen has
// examined just before it opens that node read-write.
extern void (*SgBeforeOpen)(const char* node);
// Before the drive is opened: gives up every privilege but what opening the
// node (CAP_DAC_OVERRIDE) and the vendor commands (CAP_SYS_RAWIO) need, and
// when started through sudo becomes the user who ran it.  The sg driver
// takes commands only from the credentials that opened the node, so nothing
// may change after the open.  0 done; 1 with its message.
int SgDropPrivileges();
// The block device of the open node: the node itself, or the one sysfs
// names below the SG node's device: its major and minor numbers.  false
// when there is none.
bool SgBlockDevice(const SgDevice* device, unsigned* majorNumber, unsigned* minorNumber);

// Sends the request.  On an SG node it returns once the kernel has it
// (SgWait then collects the reply); on a block node it returns when the
// command has ended.  0 sent (or ended), 1 not sent: outcome and error set.
int SgStart(SgDevice* device, SgRequest* request);
// Waits up to waitMs for the reply of the request in flight, in one poll
// of the node that a key on the terminal or a held signal also ends.  1
// ended (the result fields are filled in), 0 still in flight.
int SgWait(SgDevice* device, SgRequest* request, int waitMs);
// One INQUIRY to the drive at path (a node SgOpen takes) and nothing else:
// its 36 bytes of standard data into identity.  0 answered; 1 the node did
// not open (its line printed); 2 no whole answer (nothing printed).
int SgInquire(const char* path, uint8_t* identity);

// The result fields from what the kernel returned.  senseWritten: the
// sense bytes it wrote (at most kSgSenseBytes count)
// (platform/linux/linux_sg_result.cpp).
void SgClassify(SgRequest* request, uint8_t status, uint16_t hostStatus, uint16_t driverStatus,
                int32_t residual, uint32_t senseWritten);
// A call on the node itself failed (write(), read() or SG_IO returned
// error): the device went away (ENODEV, ENXIO), or the kernel did not take
// the request.  No byte counts as moved.
void SgCallFailed(SgRequest* request, int error);
// The pass-through's outcome of a request that has ended, on the node named
// node: the failure and its line in the kernel's terms, the status, the
// bytes moved and the sense.
void SgPassOutcome(const SgRequest* request, const char* node, PassOutcome* outcome);

// PassAttachmentOf under sysfs mounted on sys ("/sys"): the SCSI host the
// node's device hangs on (its driver, proc_name), and the nearest USB
// device above it (idVendor, idProduct) (platform/linux/linux_attachment.cpp).
bool SgAttachment(const char* sys, const char* node, PassAttachment* attachment);
// The first line of a small sysfs file (an attribute), without its line
// feed, into text (size bytes, cut to fit); false when it cannot be read
// (platform/linux/linux_attachment.cpp).
bool ReadSysfsLine(const char* path, char* text, size_t size);

// One SCSI generic device of the system, for a list of them.
struct SgNodeInfo {
    char node[32];       // /dev/sgN
    char blockNode[48];  // /dev/srN, /dev/sdX ...; empty when none
};
// The SG devices the kernel knows, as sysfs mounted on sys ("/sys") shows
// them, in the order of their numbers.  Returns how many there are (at most
// max are stored), or -1 when the list cannot be read (with its line printed).
int SgListDevices(const char* sys, SgNodeInfo* list, int max);

