// SPDX-License-Identifier: MIT
// The SCSI pass-through of Windows: IOCTL_SCSI_PASS_THROUGH_DIRECT on the
// CD/DVD drive's device (\\.\E:, \\.\CdRom0).  The class driver and the
// port driver run the ATAPI protocol, the time-out and the autosense; the
// reply holds the SCSI status, the bytes moved and the sense data.
//
// The drive is opened for overlapped I/O: a command the driver takes on is
// waited for in one wait that a key on the console or a held Ctrl-C also
// ends (the drive's handle is signalled at its end), and a command the
// driver ends at once (Wine ends every one so) costs the ioctl alone, with
// no thread and no event; a key, or the end of the run, leaves a command in
// flight to the system (it is asked to cancel it, and its storage is never
// freed while the system may still write to it).
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/passthrough.h"
#include "platform/platform.h"
#include "platform/windows/windows.h"

namespace {

// ---- the system's own calls --------------------------------------------------

HANDLE SystemOpen(const wchar_t* path, DWORD access, DWORD share, DWORD flags) {
    return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}
BOOL SystemControl(HANDLE device, DWORD code, void* buffer, DWORD inSize, DWORD outSize,
                   DWORD* returned, OVERLAPPED* overlapped) {
    return DeviceIoControl(device, code, buffer, inSize, buffer, outSize, returned, overlapped);
}
BOOL SystemResult(HANDLE device, OVERLAPPED* overlapped, DWORD* returned) {
    return GetOverlappedResult(device, overlapped, returned, FALSE);
}
BOOL SystemClose(HANDLE device) { return CloseHandle(device); }
BOOL SystemCancel(HANDLE device, OVERLAPPED* overlapped) { return CancelIoEx(device, overlapped); }
DWORD SystemDrives() { return GetLogicalDrives(); }
UINT SystemDriveType(const wchar_t* root) { return GetDriveTypeW(root); }
ULONGLONG SystemMilliseconds() { return GetTickCount64(); }
DWORD SystemWait(DWORD count, const HANDLE* handles, DWORD ms) {
    return WaitForMultipleObjects(count, handles, FALSE, ms);
}

const WindowsDeviceCalls kSystemCalls = {SystemOpen,   SystemControl,   SystemResult,       SystemClose,
                                         SystemCancel, SystemDrives,    SystemDriveType,    SystemMilliseconds,
                                         SystemWait};
const WindowsDeviceCalls* calls = &kSystemCalls;

// ---- names -------------------------------------------------------------------

// What the drive of a device path (DevicePath: \\.\E: or \\.\CdRomN) is
// when it is a letter of no CD/DVD drive ("a fixed disk"), by its type;
// null for a CD/DVD drive, a CdRomN, or a letter whose type Windows does
// not tell (the open then says what it is).
const char* OtherDriveKind(const wchar_t* path) {
    if (path[5] != L':') return nullptr;  // \\.\CdRomN
    wchar_t root[4] = {path[4], L':', L'\\', 0};
    switch (calls->driveType(root)) {
    case DRIVE_REMOVABLE: return "a removable disk";
    case DRIVE_FIXED: return "a fixed disk";
    case DRIVE_REMOTE: return "a network drive";
    case DRIVE_RAMDISK: return "a RAM disk";
    default: return nullptr;  // DRIVE_CDROM, DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR
    }
}

// ---- one command ---------------------------------------------------------------

// The request block: the sense buffer right behind it, as the ioctl asks.
struct PassThroughBlock {
    SCSI_PASS_THROUGH_DIRECT header;
    ULONG filler;
    UCHAR sense[kPassSenseBytes];
};

struct Command {
    PassThroughBlock block;
    OVERLAPPED overlapped;  // no event: the drive's handle tells the end
    uint8_t* buffer;        // page-aligned copy of the data: any alignment an adapter asks
    uint32_t bufferSize;
    uint32_t dataLength;
    PassDirection direction;
    uint8_t* callerData;    // where data-in goes when the command has ended
    ULONGLONG started, ended;
    bool finished;          // the system has ended it (done and error say how)
    BOOL done;
    DWORD error;            // the last error of a failed ioctl
};

// The command's end as the system tells it: done, or its error.
void Ended(Command* c, BOOL done) {
    c->done = done;
    c->error = done ? 0 : GetLastError();
    c->ended = calls->milliseconds();
    c->finished = true;
}

}  // namespace

struct PassDevice {
    HANDLE handle;
    char name[128];
    Command* command;  // the command started last; null before the first
    bool inFlight;
};

void SetWindowsDeviceCalls(const WindowsDeviceCalls* table) {
    calls = table != nullptr ? table : &kSystemCalls;
}

namespace {

void Copy(char* to, size_t size, const char* from) { std::snprintf(to, size, "%s", from); }

void TimedOut(PassOutcome* outcome, ULONG timeoutSeconds) {
    outcome->failure = PassFailure::kTimedOut;
    std::snprintf(outcome->text, sizeof outcome->text, "Windows timeout: no end after %lu s, the command was aborted",
                  static_cast<unsigned long>(timeoutSeconds));
}

// A command that ended, as the outcome says it.
void Finish(PassDevice* device, PassOutcome* outcome) {
    Command* c = device->command;
    device->inFlight = false;
    *outcome = PassOutcome{};
    const SCSI_PASS_THROUGH_DIRECT& h = c->block.header;
    ULONG timeout = h.TimeOutValue;
    if (!c->done) {
        DWORD e = c->error;
        char* text = outcome->text;
        const size_t size = sizeof outcome->text;
        if (e == ERROR_SEM_TIMEOUT) {
            TimedOut(outcome, timeout);
        } else if (e == ERROR_OPERATION_ABORTED || e == ERROR_REQUEST_ABORTED || e == ERROR_IO_INCOMPLETE) {
            outcome->failure = PassFailure::kAborted;
            std::snprintf(text, size, "aborted: Windows broke the command off (error %lu)",
                          static_cast<unsigned long>(e));
        } else if (e == ERROR_DEVICE_REMOVED || e == ERROR_DEV_NOT_EXIST || e == ERROR_BAD_UNIT ||
                   e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_FILE_NOT_FOUND || e == ERROR_INVALID_HANDLE) {
            outcome->failure = PassFailure::kDeviceGone;
            std::snprintf(text, size, "device gone: %.120s is no longer there", device->name);
        } else if (e == ERROR_ACCESS_DENIED) {
            outcome->failure = PassFailure::kRefused;
            std::snprintf(text, size,
                          "Windows refused the command: access denied (run it from an Administrator prompt)");
        } else if (e == ERROR_INVALID_PARAMETER) {
            outcome->failure = PassFailure::kRefused;
            std::snprintf(text, size,
                          "Windows refused the command: invalid parameter (the drive's driver takes no such request)");
        } else if (e == ERROR_NOT_READY) {
            outcome->failure = PassFailure::kOther;
            std::snprintf(text, size, "transport error: the device is not ready (Windows error 21)");
        } else if (e == ERROR_IO_DEVICE) {
            outcome->failure = PassFailure::kOther;
            std::snprintf(text, size,
                          "transport error: the host adapter or its driver failed the command (Windows error 1117)");
        } else {
            outcome->failure = PassFailure::kOther;
            std::snprintf(text, size, "transport error: Windows error %lu", static_cast<unsigned long>(e));
        }
        return;
    }
    outcome->failure = PassFailure::kNone;
    outcome->scsiStatus = h.ScsiStatus;
    uint32_t moved = h.DataTransferLength < c->dataLength ? h.DataTransferLength : c->dataLength;
    // A CHECK CONDITION moved nothing that counts: Wine leaves the length
    // asked for in DataTransferLength although no byte came, and the data
    // of a failed command are not used.
    if ((h.ScsiStatus & 0xFE) == 0x02) moved = 0;
    outcome->moved = moved;
    if (c->direction == PassDirection::kFromDevice) std::memcpy(c->callerData, c->buffer, c->dataLength);
    uint32_t senseLength = h.SenseInfoLength < kPassSenseBytes ? h.SenseInfoLength : uint32_t{kPassSenseBytes};
    outcome->senseLength = static_cast<uint8_t>(senseLength);
    std::memcpy(outcome->sense, c->block.sense, senseLength);
    // A driver that reports no failure for a command its time-out ended (the
    // status and sense of the adapter dropped on the way): a command that
    // took its whole time-out and came back GOOD did not end by itself.
    // (The clock's ticks of 10 to 16 ms are allowed for.)
    if ((h.ScsiStatus & 0xFE) == 0x00 && c->ended - c->started + 50u >= static_cast<ULONGLONG>(timeout) * 1000u)
        TimedOut(outcome, timeout);
}

// Storage for the next command: the one before, unless the system may still
// write to it (a command left in flight), whose storage then stays as it is.
Command* NextCommand(PassDevice* device, uint32_t dataLength) {
    Command* c = device->command;
    if (c != nullptr && !device->inFlight && c->bufferSize >= dataLength) return c;
    if (c != nullptr && !device->inFlight) {
        VirtualFree(c->buffer, 0, MEM_RELEASE);
        delete c;
    }
    c = new (std::nothrow) Command();
    if (c == nullptr) return nullptr;
    c->bufferSize = dataLength > 4096 ? dataLength : 4096;
    c->buffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, c->bufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (c->buffer == nullptr) {
        delete c;
        return nullptr;
    }
    return c;
}

// The command in flight and its storage are left to the system, which is
// asked to cancel it.
void LeaveInFlight(PassDevice* device) {
    if (!device->inFlight) return;
    device->inFlight = false;
    if (device->command->finished) return;  // its storage is free again
    calls->cancel(device->handle, &device->command->overlapped);
    device->command = nullptr;
}

}  // namespace

Result WindowsPassOpen(void*, const char* name, PassDevice** device, PassOpenFailure* failure) {
    *device = nullptr;
    *failure = PassOpenFailure::kNone;
    wchar_t path[64];
    if (std::strlen(name) >= sizeof(PassDevice::name) || !DevicePath(name, path, 64)) {
        Print("can't open device %.100s: a drive is named by its letter (E:) or as CdRomN (\\\\.\\CdRom0)\n",
              name);
        *failure = PassOpenFailure::kNoSuchName;
        return Result::kFailed;
    }
    // A letter of a disk is never opened: nothing of it is sent a command.
    if (const char* kind = OtherDriveKind(path)) {
        Print("%s is not a CD/DVD drive (Windows: %s)\n", name, kind);
        *failure = PassOpenFailure::kNotDrive;
        return Result::kFailed;
    }
    // Writers are kept off while this run has the drive: a second fwopx is
    // refused at its open.
    HANDLE h = calls->open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FILE_FLAG_OVERLAPPED);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        *failure = PassOpenFailure::kOther;
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
            Print("can't open device %s: no such device\n", name);
            *failure = PassOpenFailure::kNoSuchName;
        } else if (e == ERROR_ACCESS_DENIED) {
            Print("can't open device %s: access denied (run it from an Administrator prompt)\n", name);
            *failure = PassOpenFailure::kNotAllowed;
        } else if (e == ERROR_SHARING_VIOLATION) {
            Print("can't open device %s: in use by another program\n", name);
            *failure = PassOpenFailure::kInUse;
        } else {
            Print("can't open device %s: Windows error %lu\n", name, static_cast<unsigned long>(e));
            // The name is known, its device is not there (removed, its
            // driver stopped).
            if (e == ERROR_DEV_NOT_EXIST || e == ERROR_DEVICE_NOT_CONNECTED) *failure = PassOpenFailure::kGone;
        }
        return Result::kFailed;
    }
    PassDevice* opened = new (std::nothrow) PassDevice();
    if (opened == nullptr) {
        calls->close(h);
        Print("not enough core\n");
        *failure = PassOpenFailure::kOther;
        return Result::kFailed;
    }
    opened->handle = h;
    Copy(opened->name, sizeof opened->name, name);
    *device = opened;
    return Result::kDone;
}

// A disc's volume is told by TEST UNIT READY alone here.
bool WindowsPassMountPoint(PassDevice*, char*, size_t) { return false; }

// Windows shows no serial number or host of a drive without asking it.
bool WindowsPassSimulatedDrive(void*, const char*) { return false; }

void WindowsPassClose(PassDevice* device) {
    if (device == nullptr) return;
    // A command in flight keeps its handle: the system may still end it on
    // that handle.  The process ends soon after.
    bool inFlight = device->inFlight && !device->command->finished;
    LeaveInFlight(device);
    if (device->command != nullptr) {
        VirtualFree(device->command->buffer, 0, MEM_RELEASE);
        delete device->command;
    }
    if (!inFlight) calls->close(device->handle);
    delete device;
}

Result WindowsPassDropPrivileges(void*) { return Result::kDone; }

Result WindowsPassStart(PassDevice* device, const PassRequest* request, PassOutcome* outcome) {
    *outcome = PassOutcome{};
    LeaveInFlight(device);
    Command* c = NextCommand(device, request->dataLength);
    if (c == nullptr || request->cdbLength > sizeof c->block.header.Cdb) {
        outcome->failure = PassFailure::kRefused;
        Copy(outcome->text, sizeof outcome->text, "not enough core");
        return Result::kFailed;
    }
    device->command = c;
    c->dataLength = request->dataLength;
    c->direction = request->direction;
    c->callerData = request->data;
    // Data-in storage starts as zeros: what the drive did not send is not
    // what the storage held.
    std::memset(c->buffer, 0, c->bufferSize);
    if (request->direction == PassDirection::kToDevice) std::memcpy(c->buffer, request->data, request->dataLength);
    std::memset(&c->block, 0, sizeof c->block);
    SCSI_PASS_THROUGH_DIRECT& h = c->block.header;
    h.Length = sizeof h;
    h.CdbLength = request->cdbLength;
    std::memcpy(h.Cdb, request->cdb, request->cdbLength);
    h.SenseInfoLength = kPassSenseBytes;
    h.SenseInfoOffset = offsetof(PassThroughBlock, sense);
    h.DataIn = request->direction == PassDirection::kToDevice     ? SCSI_IOCTL_DATA_OUT
               : request->direction == PassDirection::kFromDevice ? SCSI_IOCTL_DATA_IN
                                                                  : SCSI_IOCTL_DATA_UNSPECIFIED;
    h.DataTransferLength = request->direction == PassDirection::kNone ? 0 : request->dataLength;
    h.DataBuffer = h.DataTransferLength != 0 ? c->buffer : nullptr;
    // Whole seconds, rounded up.
    h.TimeOutValue = (request->timeoutMs + 999u) / 1000u;
    if (h.TimeOutValue == 0) h.TimeOutValue = 1;
    std::memset(&c->overlapped, 0, sizeof c->overlapped);
    c->finished = false;
    c->started = calls->milliseconds();
    DWORD returned = 0;
    BOOL done = calls->control(device->handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &c->block, sizeof c->block,
                               sizeof c->block, &returned, &c->overlapped);
    if (done || GetLastError() != ERROR_IO_PENDING) Ended(c, done);
    device->inFlight = true;
    return Result::kDone;
}

bool WaitForHandleOrKey(HANDLE handle, uint32_t waitMs) {
    HANDLE watched[3];
    DWORD count = 0;
    if (handle != nullptr) watched[count++] = handle;  // first: an end that came wins
    if (HeldSignalEvent() != nullptr) watched[count++] = HeldSignalEvent();
    HANDLE keys = ConsoleInput();
    if (keys != nullptr) watched[count++] = keys;
    if (waitMs >= INFINITE) waitMs = INFINITE - 1;
    const ULONGLONG start = calls->milliseconds();
    for (;;) {
        ULONGLONG waited = calls->milliseconds() - start;
        DWORD left = waited < waitMs ? static_cast<DWORD>(waitMs - waited) : 0;
        if (count == 0) {
            Sleep(left);
            return false;
        }
        DWORD woke = calls->wait(count, watched, left);
        if (handle != nullptr && woke == WAIT_OBJECT_0) return true;
        if (woke == WAIT_FAILED) {
            // No wait to be had on these handles: a slice, as a last resort.
            Sleep(left < 10 ? left : 10);
            return handle != nullptr && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        }
        if (keys == nullptr || woke != WAIT_OBJECT_0 + count - 1) return false;
        // The console's input: a key press is for the caller to read; what
        // is no key press has been read off, and the wait goes on.  Input
        // that stays there unread is not watched for the rest of the wait.
        if (TerminalKeyWaiting()) return false;
        if (WaitForSingleObject(keys, 0) == WAIT_OBJECT_0) {
            keys = nullptr;
            --count;
        }
        if (left == 0) return false;
    }
}

bool WindowsPassWait(PassDevice* device, PassOutcome* outcome, uint32_t waitMs) {
    if (!device->inFlight || device->command == nullptr) return true;
    Command* c = device->command;
    if (!c->finished) {
        if (!WaitForHandleOrKey(device->handle, waitMs)) return false;
        DWORD returned = 0;
        Ended(c, calls->result(device->handle, &c->overlapped, &returned));
    }
    Finish(device, outcome);
    return true;
}

// ---- the drives of the system ----------------------------------------------

namespace {

// Whether the device opens, and (numbered) whether the system then tells
// its number: one open for both.
bool OpenForNumber(const wchar_t* path, bool* numbered, STORAGE_DEVICE_NUMBER* number) {
    *numbered = false;
    HANDLE h = calls->open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    std::memset(number, 0, sizeof *number);
    BOOL ok = calls->control(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, number, 0, sizeof *number, &returned,
                             nullptr);
    calls->close(h);
    *numbered = ok && returned >= sizeof *number;
    return true;
}

enum : uint32_t { kCdRomNames = 32 };

}  // namespace

// Every drive letter of a CD/DVD drive, then every \\.\CdRomN that opens
// and is not one of those letters by its device number.
Result WindowsPassListDevices(void*, PassDeviceEntry* list, uint32_t max, uint32_t* count) {
    *count = 0;
    struct Known {
        bool numbered;
        STORAGE_DEVICE_NUMBER number;
    } letters[26];
    uint32_t letterEntry[26] = {};
    DWORD drives = calls->logicalDrives();
    uint32_t n = 0;
    for (int i = 0; i < 26; ++i) {
        letters[i].numbered = false;
        if ((drives >> i & 1u) == 0) continue;
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        if (calls->driveType(root) != DRIVE_CDROM) continue;
        wchar_t path[8] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(L'A' + i), L':', 0};
        OpenForNumber(path, &letters[i].numbered, &letters[i].number);
        letterEntry[i] = n;
        if (n < max) {
            list[n] = PassDeviceEntry{};
            std::snprintf(list[n].name, sizeof list[n].name, "%c:", 'A' + i);
        }
        ++n;
    }
    for (uint32_t k = 0; k < kCdRomNames; ++k) {
        wchar_t path[32];
        std::swprintf(path, 32, L"\\\\.\\CdRom%u", k);
        STORAGE_DEVICE_NUMBER number;
        bool numbered;
        if (!OpenForNumber(path, &numbered, &number)) continue;
        int same = -1;
        for (int i = 0; i < 26 && numbered; ++i)
            if (letters[i].numbered && letters[i].number.DeviceType == number.DeviceType &&
                letters[i].number.DeviceNumber == number.DeviceNumber)
                same = i;
        if (same >= 0) {
            if (letterEntry[same] < max)
                std::snprintf(list[letterEntry[same]].secondName, sizeof list[0].secondName, "CdRom%u", k);
            continue;
        }
        if (n < max) {
            list[n] = PassDeviceEntry{};
            std::snprintf(list[n].name, sizeof list[n].name, "CdRom%u", k);
        }
        ++n;
    }
    *count = n;  // none: fwid says so in the system's words
    return Result::kDone;
}

// Windows keeps no record of the drives' identities that could be read
// without opening them: kFailed, nothing printed.
Result WindowsPassListKnownDrives(void*, PassDeviceEntry*, uint32_t, uint32_t* count) {
    *count = 0;
    return Result::kFailed;
}

// The drive's bus as the system's storage descriptor says it: USB, without
// the bridge's ID, which the descriptor does not hold.
bool WindowsPassAttachmentOf(void*, const char* name, PassAttachment* attachment) {
    *attachment = PassAttachment();
    wchar_t path[32];
    if (!DevicePath(name, path, sizeof path / sizeof path[0])) return false;
    HANDLE h = calls->open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    union {
        STORAGE_PROPERTY_QUERY query;
        STORAGE_DEVICE_DESCRIPTOR descriptor;
        uint8_t bytes[512];
    } u;
    std::memset(&u, 0, sizeof u);
    u.query.PropertyId = StorageDeviceProperty;
    u.query.QueryType = PropertyStandardQuery;
    DWORD returned = 0;
    BOOL ok = calls->control(h, IOCTL_STORAGE_QUERY_PROPERTY, &u, sizeof u.query, sizeof u, &returned,
                             nullptr);
    calls->close(h);
    const DWORD needed = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof u.descriptor.BusType;
    attachment->usb = ok && returned >= needed && u.descriptor.BusType == BusTypeUsb;
    return attachment->usb;
}

const PassThrough kWindowsPassThrough = {
    nullptr,
    WindowsPassOpen,
    WindowsPassClose,
    WindowsPassDropPrivileges,
    WindowsPassStart,
    WindowsPassWait,
    WindowsPassMountPoint,
    WindowsPassListDevices,
    WindowsPassListKnownDrives,
    WindowsPassSimulatedDrive,
    WindowsPassAttachmentOf,
};
