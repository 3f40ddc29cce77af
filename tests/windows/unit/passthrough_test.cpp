// SPDX-License-Identifier: MIT
// The Windows pass-through against a scripted DeviceIoControl: what the
// request block holds, and how every reply becomes an outcome.  Runs under
// Wine (tests/windows); prints one line per failed case, then
// "N passed, N failed".
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/passthrough.h"
#include "platform/platform.h"
#include "platform/windows/windows.h"
#include "tests/windows/unit/check.h"

namespace {

// ---- the scripted system -------------------------------------------------------

struct Script {
    // open
    DWORD openError = 0;            // non-zero: the open fails with it
    std::vector<std::wstring> opened;  // every path opened
    DWORD access = 0, share = 0, flags = 0;
    std::vector<std::wstring> present;  // paths that open (empty: every one)
    // the pass-through reply
    BOOL ok = TRUE;
    DWORD error = 0;
    UCHAR status = 0;
    ULONG moved = 0;
    std::vector<uint8_t> dataIn;
    std::vector<uint8_t> sense;
    ULONGLONG takes = 5;            // ms the command takes on the scripted clock
    // A command that takes time is taken on (ERROR_IO_PENDING) and ends in
    // a thread of the script's, which then signals the device's handle.
    DWORD sleeps = 0;               // ms it takes in real time
    HANDLE hold = nullptr;          // an event the command waits for
    BOOL pendingOk = FALSE;         // how the command taken on ended
    DWORD pendingError = 0;
    int waits = 0;                  // waits of the system
    // what the request block held
    SCSI_PASS_THROUGH_DIRECT seen = {};
    std::vector<uint8_t> dataOutSeen;
    bool aligned = false;
    int controls = 0;
    int cancels = 0;
    int closes = 0;
    // the drives
    DWORD drives = 0;
    std::vector<std::pair<wchar_t, UINT>> types;
    std::vector<std::pair<std::wstring, DWORD>> numbers;  // path, device number
    std::vector<std::pair<std::wstring, STORAGE_BUS_TYPE>> buses;  // path, its storage bus
};
// Shared by the test and the thread the command runs on. A case assigns a fresh Script{} before it
// opens the device, and must not do so while a command is still inside ScriptControl, which goes
// on using these fields after its hold ends.
Script script;
// Kept outside Script so that a fresh script doesn't set the clock back; it only ever grows.
volatile ULONGLONG clockMs = 1000;

HANDLE ScriptOpen(const wchar_t* path, DWORD access, DWORD share, DWORD flags) {
    script.opened.push_back(path);
    script.access = access;
    script.share = share;
    script.flags = flags;
    bool there = script.present.empty();
    for (const std::wstring& p : script.present) there = there || p == path;
    if (script.openError != 0 || !there) {
        SetLastError(script.openError != 0 ? script.openError : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The device's handle: an event, signalled when a command taken on ends.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The drive's reply into the request block, or FALSE with the script's error.
BOOL Reply(SCSI_PASS_THROUGH_DIRECT* h) {
    auto* data = static_cast<uint8_t*>(h->DataBuffer);
    clockMs += script.takes;
    if (!script.ok) {
        SetLastError(script.error);
        return FALSE;
    }
    if (h->DataIn == SCSI_IOCTL_DATA_IN && data != nullptr)
        std::memcpy(data, script.dataIn.data(), script.dataIn.size());
    h->ScsiStatus = script.status;
    h->DataTransferLength = script.moved;
    h->SenseInfoLength = static_cast<UCHAR>(script.sense.size());
    std::memcpy(reinterpret_cast<uint8_t*>(h) + h->SenseInfoOffset, script.sense.data(), script.sense.size());
    return TRUE;
}

struct Pending {
    HANDLE device;
    SCSI_PASS_THROUGH_DIRECT* block;
};
Pending pending;
DWORD WINAPI EndLater(void*) {
    if (script.hold != nullptr) WaitForSingleObject(script.hold, INFINITE);
    if (script.sleeps != 0) Sleep(script.sleeps);
    script.pendingOk = Reply(pending.block);
    script.pendingError = script.pendingOk ? 0 : GetLastError();
    SetEvent(pending.device);
    return 0;
}

// The thread that ends a pending command is waited for until it has ended,
// so that it never reads or writes a script the next case makes anew (on a
// loaded machine a pause of a few milliseconds is no such bound).
HANDLE pendingThread = nullptr;
void JoinPending() {
    if (pendingThread == nullptr) return;
    WaitForSingleObject(pendingThread, 10000);  // a case that never lets it go
    CloseHandle(pendingThread);
    pendingThread = nullptr;
}
void NewScript() {
    JoinPending();
    script = Script{};
}

BOOL ScriptControl(HANDLE device, DWORD code, void* buffer, DWORD, DWORD outSize, DWORD* returned,
                   OVERLAPPED* overlapped) {
    if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
        const std::wstring& path = script.opened.back();
        for (const auto& n : script.numbers) {
            if (n.first != path) continue;
            STORAGE_DEVICE_NUMBER number = {FILE_DEVICE_CD_ROM, n.second, 0};
            std::memcpy(buffer, &number, sizeof number < outSize ? sizeof number : outSize);
            *returned = sizeof number;
            return TRUE;
        }
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
        for (const auto& b : script.buses) {
            if (b.first != script.opened.back()) continue;
            STORAGE_DEVICE_DESCRIPTOR d = {};
            d.Version = d.Size = sizeof d;
            d.BusType = b.second;
            std::memcpy(buffer, &d, sizeof d < outSize ? sizeof d : outSize);
            *returned = sizeof d;
            return TRUE;
        }
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) return FALSE;
    ++script.controls;
    auto* h = static_cast<SCSI_PASS_THROUGH_DIRECT*>(buffer);
    script.seen = *h;
    script.aligned = (reinterpret_cast<uintptr_t>(h->DataBuffer) & 0xFFF) == 0;
    auto* data = static_cast<uint8_t*>(h->DataBuffer);
    if (h->DataIn == SCSI_IOCTL_DATA_OUT && data != nullptr)
        script.dataOutSeen.assign(data, data + h->DataTransferLength);
    *returned = sizeof *h;
    if (overlapped != nullptr && (script.hold != nullptr || script.sleeps != 0)) {
        JoinPending();
        ResetEvent(device);
        pending = Pending{device, h};
        pendingThread = CreateThread(nullptr, 0, EndLater, nullptr, 0, nullptr);
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return Reply(h);
}

BOOL ScriptResult(HANDLE, OVERLAPPED*, DWORD* returned) {
    *returned = 0;
    SetLastError(script.pendingError);
    return script.pendingOk;
}

BOOL ScriptClose(HANDLE) {
    ++script.closes;
    return TRUE;
}
BOOL ScriptCancel(HANDLE, OVERLAPPED*) {
    ++script.cancels;
    return TRUE;
}
DWORD ScriptDrives() { return script.drives; }
UINT ScriptDriveType(const wchar_t* root) {
    for (const auto& t : script.types)
        if (t.first == root[0]) return t.second;
    return DRIVE_NO_ROOT_DIR;
}
ULONGLONG ScriptClock() { return clockMs; }
DWORD ScriptWait(DWORD count, const HANDLE* handles, DWORD ms) {
    ++script.waits;
    return WaitForMultipleObjects(count, handles, FALSE, ms);
}

const WindowsDeviceCalls kScripted = {ScriptOpen,   ScriptControl,   ScriptResult, ScriptClose, ScriptCancel,
                                      ScriptDrives, ScriptDriveType, ScriptClock,  ScriptWait};

PassDevice* OpenE() {
    PassDevice* device = nullptr;
    PassOpenFailure failure;
    if (PassOpen(&kWindowsPassThrough, "E:", &device, &failure) != Result::kDone) return nullptr;
    return device;
}

// One command through a fresh device: the outcome, and the caller's data.
struct Ran {
    Result started;
    PassOutcome outcome;
    std::vector<uint8_t> data;
};
Ran Run(PassDirection direction, uint32_t length, uint32_t timeoutMs, uint8_t fill = 0xAA) {
    Ran r{};
    PassDevice* device = OpenE();
    if (device == nullptr) return r;
    static const uint8_t kCdb[12] = {0xE8, 0, 0, 0, 0x10, 0, 0, 4, 0x30, 0, 0, 0};
    r.data.assign(length, fill);
    PassRequest request = {kCdb, 12, direction, r.data.data(), length, timeoutMs};
    r.started = PassStart(&kWindowsPassThrough, device, &request, &r.outcome);
    if (r.started == Result::kDone)
        while (!PassWait(&kWindowsPassThrough, device, &r.outcome, 1000)) {
        }
    PassClose(&kWindowsPassThrough, device);
    return r;
}

// ---- cases ----------------------------------------------------------------------

void Replies() {
    struct Case {
        const char* name;
        BOOL ok;
        DWORD error;
        UCHAR status;
        std::vector<uint8_t> sense;
        PassFailure failure;
        const char* text;  // the start of the outcome's text
    } cases[] = {
        {"good", TRUE, 0, 0x00, {}, PassFailure::kNone, ""},
        {"check condition", TRUE, 0, 0x02, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0},
         PassFailure::kNone, ""},
        {"descriptor sense", TRUE, 0, 0x02, {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 0}, PassFailure::kNone, ""},
        {"busy", TRUE, 0, 0x08, {}, PassFailure::kNone, ""},
        {"semaphore time-out", FALSE, ERROR_SEM_TIMEOUT, 0, {}, PassFailure::kTimedOut,
         "Windows timeout: no end after 20 s, the command was aborted"},
        {"access denied", FALSE, ERROR_ACCESS_DENIED, 0, {}, PassFailure::kRefused,
         "Windows refused the command: access denied (run it from an Administrator prompt)"},
        {"invalid parameter", FALSE, ERROR_INVALID_PARAMETER, 0, {}, PassFailure::kRefused,
         "Windows refused the command: invalid parameter"},
        {"not ready", FALSE, ERROR_NOT_READY, 0, {}, PassFailure::kOther,
         "transport error: the device is not ready"},
        {"I/O device error", FALSE, ERROR_IO_DEVICE, 0, {}, PassFailure::kOther,
         "transport error: the host adapter or its driver failed the command"},
        {"device removed", FALSE, ERROR_DEVICE_REMOVED, 0, {}, PassFailure::kDeviceGone,
         "device gone: E: is no longer there"},
        {"device does not exist", FALSE, ERROR_DEV_NOT_EXIST, 0, {}, PassFailure::kDeviceGone, "device gone: E:"},
        {"cancelled", FALSE, ERROR_OPERATION_ABORTED, 0, {}, PassFailure::kAborted,
         "aborted: Windows broke the command off"},
        {"other error", FALSE, 1234, 0, {}, PassFailure::kOther, "transport error: Windows error 1234"},
    };
    for (const Case& c : cases) {
        NewScript();
        script.ok = c.ok;
        script.error = c.error;
        script.status = c.status;
        script.sense = c.sense;
        script.moved = 12;
        script.dataIn.assign(12, 0x5A);
        Ran r = Run(PassDirection::kFromDevice, 36, 20000);
        CHECK(c.name, r.started == Result::kDone);
        CHECK(c.name, script.closes == 1);
        CHECK(c.name, r.outcome.failure == c.failure);
        CHECK(c.name, std::strncmp(r.outcome.text, c.text, std::strlen(c.text)) == 0);
        if (c.failure == PassFailure::kNone) {
            CHECK(c.name, r.outcome.scsiStatus == c.status);
            CHECK(c.name, r.outcome.moved == ((c.status & 0xFE) == 0x02 ? 0u : 12u));
            CHECK(c.name, r.outcome.senseLength == c.sense.size());
            CHECK(c.name, std::memcmp(r.outcome.sense, c.sense.data(), c.sense.size()) == 0);
        } else {
            CHECK(c.name, r.outcome.text[0] != '\0');
        }
    }
}

// What the drive did not send is zeros, never what the storage held; a
// reply that claims more than was asked moves no more than that.
void DataIn() {
    struct Case {
        const char* name;
        ULONG moved;
        uint32_t expectMoved;
    } cases[] = {{"short", 20, 20}, {"none", 0, 0}, {"whole", 36, 36}, {"more than asked", 4096, 36}};
    for (const Case& c : cases) {
        NewScript();
        script.moved = c.moved;
        script.dataIn.assign(c.moved < 36 ? c.moved : 36, 0x5A);
        Ran r = Run(PassDirection::kFromDevice, 36, 20000);
        CHECK(c.name, r.outcome.moved == c.expectMoved);
        CHECK(c.name, script.seen.DataIn == SCSI_IOCTL_DATA_IN && script.seen.DataTransferLength == 36);
        CHECK(c.name, script.aligned);
        bool bytes = r.data.size() == 36;
        for (size_t i = 0; bytes && i < 36; ++i)
            bytes = r.data[i] == (i < script.dataIn.size() ? 0x5A : 0x00);
        CHECK(c.name, bytes);
    }
    // A second command into the same storage after a longer one.
    NewScript();
    script.moved = 4;
    script.dataIn = {1, 2, 3, 4};
    PassDevice* device = OpenE();
    static const uint8_t kCdb[12] = {0x12};
    std::vector<uint8_t> first(64, 0xEE), second(64, 0xEE);
    PassOutcome outcome;
    PassRequest a = {kCdb, 12, PassDirection::kToDevice, first.data(), 64, 20000};
    PassStart(&kWindowsPassThrough, device, &a, &outcome);
    while (!PassWait(&kWindowsPassThrough, device, &outcome, 1000)) {
    }
    PassRequest b = {kCdb, 12, PassDirection::kFromDevice, second.data(), 64, 20000};
    PassStart(&kWindowsPassThrough, device, &b, &outcome);
    while (!PassWait(&kWindowsPassThrough, device, &outcome, 1000)) {
    }
    PassClose(&kWindowsPassThrough, device);
    bool zeros = second[0] == 1 && second[3] == 4;
    for (size_t i = 4; i < 64; ++i) zeros = zeros && second[i] == 0;
    CHECK("data-in after data-out", zeros);
}

void Requests() {
    // The data out as the caller gave it, in aligned storage.
    NewScript();
    script.moved = 1024;
    Ran r = Run(PassDirection::kToDevice, 1024, 20000, 0x3C);
    CHECK("data out", script.seen.DataIn == SCSI_IOCTL_DATA_OUT && script.seen.DataTransferLength == 1024);
    CHECK("data out", script.dataOutSeen == std::vector<uint8_t>(1024, 0x3C) && script.aligned);
    CHECK("data out", r.outcome.moved == 1024);
    CHECK("command packet", script.seen.CdbLength == 12 && script.seen.Cdb[0] == 0xE8 && script.seen.Cdb[8] == 0x30);
    CHECK("sense buffer", script.seen.SenseInfoLength == kPassSenseBytes &&
                              script.seen.SenseInfoOffset >= sizeof(SCSI_PASS_THROUGH_DIRECT));
    CHECK("request length", script.seen.Length == sizeof(SCSI_PASS_THROUGH_DIRECT));
    // No data.
    NewScript();
    r = Run(PassDirection::kNone, 0, 20000);
    CHECK("no data", script.seen.DataIn == SCSI_IOCTL_DATA_UNSPECIFIED && script.seen.DataTransferLength == 0 &&
                         script.seen.DataBuffer == nullptr);
    // The time-out in whole seconds, rounded up.
    struct Timeout {
        uint32_t ms;
        ULONG seconds;
    } timeouts[] = {{20000, 20}, {1, 1}, {0, 1}, {1500, 2}, {180000, 180}, {999, 1}, {1001, 2}};
    for (const Timeout& t : timeouts) {
        NewScript();
        Run(PassDirection::kNone, 0, t.ms);
        char name[48];
        std::snprintf(name, sizeof name, "time-out of %u ms", t.ms);
        CHECK(name, script.seen.TimeOutValue == t.seconds);
    }
    // A GOOD reply only once the whole time-out has passed: the driver
    // dropped the adapter's word that the time-out ended it.
    struct Late {
        const char* name;
        ULONGLONG takes;
        UCHAR status;
        PassFailure failure;
    } lates[] = {{"good within the time-out", 19000, 0, PassFailure::kNone},
                 {"good after the whole time-out", 20000, 0, PassFailure::kTimedOut},
                 // the clock moves in ticks of up to 16 ms
                 {"good one clock tick before the time-out", 19984, 0, PassFailure::kTimedOut},
                 {"good with bit 0 set after the whole time-out", 20000, 1, PassFailure::kTimedOut},
                 {"check condition after the time-out", 20000, 2, PassFailure::kNone}};
    for (const Late& l : lates) {
        NewScript();
        script.takes = l.takes;
        script.status = l.status;
        r = Run(PassDirection::kToDevice, 1024, 20000);
        CHECK(l.name, r.outcome.failure == l.failure);
    }
}

// A command that does not end: the wait returns, a key ends the run, and
// the close leaves the command to the system after asking to cancel it.
void InFlight() {
    NewScript();
    script.hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PassDevice* device = OpenE();
    static const uint8_t kCdb[12] = {0xEA};
    static uint8_t data[1024];
    PassRequest request = {kCdb, 12, PassDirection::kToDevice, data, 1024, 20000};
    PassOutcome outcome;
    CHECK("in flight", PassStart(&kWindowsPassThrough, device, &request, &outcome) == Result::kDone);
    CHECK("in flight", !PassWait(&kWindowsPassThrough, device, &outcome, 10));
    CHECK("in flight", !PassWait(&kWindowsPassThrough, device, &outcome, 10));
    PassClose(&kWindowsPassThrough, device);
    CHECK("in flight: cancelled at the close", script.cancels == 1);
    CHECK("in flight: its handle kept", script.closes == 0);
    SetEvent(script.hold);
    JoinPending();
    CloseHandle(script.hold);
    script.hold = nullptr;
}

// ---- the one wait -----------------------------------------------------------------

ULONGLONG Since(ULONGLONG start) { return GetTickCount64() - start; }

// 300 ms from now, in a thread of its own: a Ctrl-C (raised as the C
// library raises it), or an event record in the console's input.
DWORD WINAPI RaiseLater(void*) {
    Sleep(300);
    std::raise(SIGINT);
    return 0;
}
// Global because the thread reads it 300 ms after it was started; it must be filled in before
// Later and left alone until then.
INPUT_RECORD laterRecord;
DWORD WINAPI WriteLater(void*) {
    Sleep(300);
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &laterRecord, 1, &written);
    return 0;
}
// Closing the handle doesn't stop the thread. Nobody joins it, so the caller's wait has to outlast
// its 300 ms.
void Later(LPTHREAD_START_ROUTINE what) {
    HANDLE thread = CreateThread(nullptr, 0, what, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

PassDevice* StartOne(PassOutcome* outcome) {
    PassDevice* device = OpenE();
    static const uint8_t kCdb[12] = {0x00};
    PassRequest request = {kCdb, 12, PassDirection::kNone, nullptr, 0, 60000};
    if (device != nullptr && PassStart(&kWindowsPassThrough, device, &request, outcome) != Result::kDone) {
        PassClose(&kWindowsPassThrough, device);
        return nullptr;
    }
    return device;
}

// A command left in flight: given back to the system, then let go.
void LetGo(PassDevice* device) {
    PassClose(&kWindowsPassThrough, device);
    SetEvent(script.hold);
    JoinPending();
    CloseHandle(script.hold);
    script.hold = nullptr;
}

// A command is waited for in one wait with the whole time given, which its
// end, a held Ctrl-C or (on a console) a key press ends at once, and
// nothing else: not the time, not console input that is no key press.
// (The bounds are a correctness check, generous for Wine.)
void OneWait() {
    // A command the driver ends at once (as Wine's does) is not waited for.
    NewScript();
    PassOutcome outcome;
    PassDevice* device = StartOne(&outcome);
    CHECK("ended at once: no wait", device != nullptr && PassWait(&kWindowsPassThrough, device, &outcome, 60000) &&
                                        script.waits == 0 && outcome.failure == PassFailure::kNone);
    PassClose(&kWindowsPassThrough, device);

    NewScript();
    script.sleeps = 1500;
    device = StartOne(&outcome);
    ULONGLONG start = GetTickCount64();
    CHECK("a 1.5 s command: ended", device != nullptr && PassWait(&kWindowsPassThrough, device, &outcome, 60000));
    CHECK("a 1.5 s command: in one wait", script.waits == 1);
    CHECK("a 1.5 s command: its time", Since(start) >= 1400 && Since(start) < 5000);
    CHECK("a 1.5 s command: good", outcome.failure == PassFailure::kNone);
    PassClose(&kWindowsPassThrough, device);

    // Ctrl-C held mid-wait: the wait ends; the next one waits again.
    NewScript();
    script.hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HoldSignals();
    device = StartOne(&outcome);
    start = GetTickCount64();
    Later(RaiseLater);
    CHECK("Ctrl-C: the wait ends", device != nullptr && !PassWait(&kWindowsPassThrough, device, &outcome, 60000));
    CHECK("Ctrl-C: at once", Since(start) < 5000 && script.waits == 1);
    CHECK("Ctrl-C: held", HeldSignal() == SIGINT);
    start = GetTickCount64();
    CHECK("Ctrl-C: taken", device != nullptr && !PassWait(&kWindowsPassThrough, device, &outcome, 300));
    CHECK("Ctrl-C: taken", Since(start) >= 250 && script.waits == 2);
    LetGo(device);

    // The readiness pause: its whole time, or a held Ctrl-C.
    NewScript();
    start = GetTickCount64();
    MachineWaitForKey(SystemMachine(), 300);
    CHECK("pause: its time", Since(start) >= 250 && script.waits == 1);
    HoldSignals();
    start = GetTickCount64();
    Later(RaiseLater);
    MachineWaitForKey(SystemMachine(), 60000);
    CHECK("pause: Ctrl-C ends it", Since(start) < 5000 && HeldSignal() == SIGINT);
}

// On a console: a focus event is read off and the wait goes on; a key
// press ends it and waits to be read.
void ConsoleWait() {
    CHECK("a console", TerminalIsKeyboard());
    NewScript();
    script.sleeps = 1500;
    laterRecord = INPUT_RECORD{};
    laterRecord.EventType = FOCUS_EVENT;
    laterRecord.Event.FocusEvent.bSetFocus = TRUE;
    PassOutcome outcome;
    PassDevice* device = StartOne(&outcome);
    ULONGLONG start = GetTickCount64();
    Later(WriteLater);
    CHECK("focus: the command's end ends the wait", device != nullptr && PassWait(&kWindowsPassThrough, device, &outcome, 60000));
    CHECK("focus: woken, and waited on", script.waits >= 2 && Since(start) >= 1400 && Since(start) < 5000);
    CHECK("focus: no key", TerminalKeyWaiting() == 0);
    PassClose(&kWindowsPassThrough, device);

    NewScript();
    script.hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    laterRecord = INPUT_RECORD{};
    laterRecord.EventType = KEY_EVENT;
    laterRecord.Event.KeyEvent.bKeyDown = TRUE;
    laterRecord.Event.KeyEvent.wRepeatCount = 1;
    laterRecord.Event.KeyEvent.wVirtualKeyCode = 'X';
    laterRecord.Event.KeyEvent.uChar.UnicodeChar = L'x';
    device = StartOne(&outcome);
    start = GetTickCount64();
    Later(WriteLater);
    CHECK("key: the wait ends", device != nullptr && !PassWait(&kWindowsPassThrough, device, &outcome, 60000));
    CHECK("key: at once", Since(start) < 5000);
    CHECK("key: waiting", TerminalKeyWaiting() == 1 && TerminalReadKey() == 'x');
    LetGo(device);
}

// Cuts each character down to one byte, which is right only for ASCII, as the device paths here
// are.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c);
    return s;
}

void Names() {
    struct Case {
        const char* name;
        const char* path;  // null: refused
    } cases[] = {
        {"E:", "\\\\.\\E:"},        {"e:", "\\\\.\\E:"},         {"E:\\", "\\\\.\\E:"},
        {"E:/", "\\\\.\\E:"},       {"\\\\.\\E:", "\\\\.\\E:"},   {"CdRom0", "\\\\.\\CdRom0"},
        {"cdrom12", "\\\\.\\CdRom12"}, {"\\\\.\\CdRom3", "\\\\.\\CdRom3"}, {"//./CDROM1", "\\\\.\\CdRom1"},
        {"E", nullptr},             {"EE:", nullptr},            {"E:\\x", nullptr},
        {"CdRom", nullptr},         {"CdRomX", nullptr},         {"CdRom1234", nullptr},
        {"\\\\.\\PhysicalDrive0", nullptr}, {"/dev/sr0", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        NewScript();
        PassDevice* device = nullptr;
        std::string printed;
        PassOpenFailure failure = PassOpenFailure::kOther;
        Result opened = Captured([&] { return PassOpen(&kWindowsPassThrough, c.name, &device, &failure); }, &printed);
        CHECK(c.name, (opened == Result::kDone) == (c.path != nullptr));
        CHECK(c.name, failure == (c.path != nullptr ? PassOpenFailure::kNone : PassOpenFailure::kNoSuchName));
        if (c.path != nullptr) {
            CHECK(c.name, script.opened.size() == 1 && Narrow(script.opened[0]) == c.path);
            CHECK(c.name, script.access == (GENERIC_READ | GENERIC_WRITE) && script.share == FILE_SHARE_READ &&
                              script.flags == FILE_FLAG_OVERLAPPED);
            CHECK(c.name, printed.empty());
        } else {
            CHECK(c.name, script.opened.empty());
            CHECK(c.name, printed.find("a drive is named by its letter (E:) or as CdRomN") != std::string::npos);
        }
        PassClose(&kWindowsPassThrough, device);
    }
    // Each error of the open: its line, and the kind the caller advises on.
    using F = PassOpenFailure;
    struct Failure {
        DWORD error;
        const char* line;
        PassOpenFailure failure;
    } failures[] = {
        {ERROR_FILE_NOT_FOUND, "can't open device E:: no such device\n", F::kNoSuchName},
        {ERROR_PATH_NOT_FOUND, "can't open device E:: no such device\n", F::kNoSuchName},
        {ERROR_ACCESS_DENIED, "can't open device E:: access denied (run it from an Administrator prompt)\n",
         F::kNotAllowed},
        {ERROR_SHARING_VIOLATION, "can't open device E:: in use by another program\n", F::kInUse},
        {ERROR_DEV_NOT_EXIST, "can't open device E:: Windows error 55\n", F::kGone},
        {ERROR_DEVICE_NOT_CONNECTED, "can't open device E:: Windows error 1167\n", F::kGone},
        {ERROR_GEN_FAILURE, "can't open device E:: Windows error 31\n", F::kOther},
    };
    // A letter of another kind of drive: refused by its type, never opened.
    struct Letter {
        const char* name;
        UINT type;
        const char* line;  // null: opened
    } letters[] = {
        {"C:", DRIVE_FIXED, "C: is not a CD/DVD drive (Windows: a fixed disk)\n"},
        {"\\\\.\\c:", DRIVE_FIXED, "\\\\.\\c: is not a CD/DVD drive (Windows: a fixed disk)\n"},
        {"A:", DRIVE_REMOVABLE, "A: is not a CD/DVD drive (Windows: a removable disk)\n"},
        {"Z:\\", DRIVE_REMOTE, "Z:\\ is not a CD/DVD drive (Windows: a network drive)\n"},
        {"R:", DRIVE_RAMDISK, "R: is not a CD/DVD drive (Windows: a RAM disk)\n"},
        {"E:", DRIVE_CDROM, nullptr},
        {"U:", DRIVE_UNKNOWN, nullptr},
    };
    for (const Letter& l : letters) {
        NewScript();
        script.types = {{static_cast<wchar_t>(l.name[0] == '\\' ? 'C' : l.name[0]), l.type}};
        PassDevice* device = nullptr;
        std::string printed;
        PassOpenFailure failure = F::kOther;
        Result opened = Captured([&] { return PassOpen(&kWindowsPassThrough, l.name, &device, &failure); }, &printed);
        CHECK(l.name, (opened == Result::kDone) == (l.line == nullptr));
        CHECK(l.name, script.opened.size() == (l.line == nullptr ? 1u : 0u));
        if (l.line != nullptr) CHECK(l.name, printed == l.line && failure == F::kNotDrive);
        PassClose(&kWindowsPassThrough, device);
    }
    for (const Failure& f : failures) {
        NewScript();
        script.openError = f.error;
        PassDevice* device = nullptr;
        std::string printed;
        PassOpenFailure failure = F::kNone;
        Result opened = Captured([&] { return PassOpen(&kWindowsPassThrough, "E:", &device, &failure); }, &printed);
        CHECK(f.line, opened == Result::kFailed && device == nullptr);
        CHECK(f.line, printed == f.line);
        CHECK(f.line, failure == f.failure);
    }
}

std::vector<std::string> Scan(std::string* printed, Result* result) {
    PassDeviceEntry list[8];
    uint32_t count = 0;
    *result = Captured([&] { return PassListDevices(&kWindowsPassThrough, list, 8, &count); }, printed);
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < count && i < 8; ++i)
        lines.push_back(std::string(list[i].name) + "|" + list[i].secondName);
    return lines;
}

// The drive's bus as the storage descriptor says it: USB only where it says
// so; a drive that does not open or does not say is none.
void Attachment() {
    script = Script{};
    script.present = {L"\\\\.\\E:", L"\\\\.\\F:", L"\\\\.\\CdRom1"};
    script.buses = {{L"\\\\.\\E:", BusTypeUsb}, {L"\\\\.\\F:", BusTypeAtapi}};
    const struct {
        const char* name;
        bool usb;
    } cases[] = {{"E:", true}, {"\\\\.\\E:", true}, {"F:", false}, {"CdRom1", false}, {"G:", false}};
    for (const auto& c : cases) {
        PassAttachment a;
        a.usb = !c.usb;
        CHECK(c.name, PassAttachmentOf(&kWindowsPassThrough, c.name, &a) == c.usb && a.usb == c.usb && !a.usbId &&
                          a.driver[0] == '\0');
    }
}

void Discovery() {
    // D: a disk, E: and G: CD/DVD drives; CdRom0 is E: by its number, CdRom1
    // has no letter, CdRom2 tells no number; G: tells none either.
    NewScript();
    script.drives = 1u << 3 | 1u << 4 | 1u << 6;
    script.types = {{L'D', DRIVE_FIXED}, {L'E', DRIVE_CDROM}, {L'G', DRIVE_CDROM}};
    script.present = {L"\\\\.\\E:", L"\\\\.\\G:", L"\\\\.\\CdRom0", L"\\\\.\\CdRom1", L"\\\\.\\CdRom2"};
    script.numbers = {{L"\\\\.\\E:", 0}, {L"\\\\.\\CdRom0", 0}, {L"\\\\.\\CdRom1", 1}};
    std::string printed;
    Result result;
    std::vector<std::string> got = Scan(&printed, &result);
    CHECK("scan", result == Result::kDone && printed.empty());
    CHECK("scan", got == (std::vector<std::string>{"E:|CdRom0", "G:|", "CdRom1|", "CdRom2|"}));
    // Nothing at all.
    NewScript();
    script.drives = 1u << 2;
    script.types = {{L'C', DRIVE_FIXED}};
    script.present = {L"none"};
    got = Scan(&printed, &result);
    CHECK("scan without drives", result == Result::kDone && got.empty() && printed.empty());
}

}  // namespace

// With the argument "console", standard input is a console: its waits.
int main(int argc, char** argv) {
    SetWindowsDeviceCalls(&kScripted);
    if (argc > 1 && std::strcmp(argv[1], "console") == 0) {
        ConsoleWait();
        JoinPending();
        return Report();
    }
    Replies();
    DataIn();
    Requests();
    InFlight();
    Names();
    Discovery();
    Attachment();
    OneWait();
    JoinPending();  // a command its case broke off ends before the process does
    return Report();
}
