// SPDX-License-Identifier: MIT
#include "tests/atapi/scripted_device.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "atapi/internal.h"
#include "atapi/ports.h"
#include "platform/io_ports.h"
#include "platform/platform.h"

namespace scripted {
namespace {

// A transport loop that never ends shows as an abort, not a hung test.
const size_t kMaxAccesses = 5000000;

// Values still to be read from each port, front first. Byte and word reads draw on the same queue,
// so bytes are held widened to 16 bits.
std::map<uint16_t, std::deque<uint16_t>> scripts;
std::vector<Access> accesses;
uint32_t clockTicks;
uint32_t steadyTicks;  // the same clock, run on past midnight
uint32_t clockStep;
size_t clockReadings;
int keysPending;
// Compared with clockReadings, so a scheduled key arrives after a number of clock readings, not at
// a clock time.
size_t keysAfter;
size_t keyWaits;
std::vector<std::pair<uint16_t, uint16_t>> grants;
bool grantsRefused;

FILE* captureFile;
int savedStdout = -1;

RunContext testRun = {RunMode::kNormal, false};
IdePortMap testPorts;
Drive testDrive = {&kIdeOps, &testPorts, &testRun};

// The log may hold kMaxAccesses entries; the next access aborts before it is added.
void Record(Op op, uint16_t port, uint16_t value) {
    if (accesses.size() >= kMaxAccesses) {
        std::fprintf(stderr, "scripted device: more than %zu port accesses\n", kMaxAccesses);
        std::abort();
    }
    accesses.push_back({op, port, value});
}

uint16_t Next(uint16_t port, uint16_t floating) {
    auto it = scripts.find(port);
    if (it == scripts.end() || it->second.empty()) return floating;
    uint16_t value = it->second.front();
    // The last value is never popped: with 0x50, 0x58 queued, reads give 0x50, 0x58, 0x58 and so
    // on. A value queued later follows it, once the stayed value has been read one more time.
    if (it->second.size() > 1) it->second.pop_front();
    return value;
}

}  // namespace

std::string Describe(const Access& access) {
    // Indexed by the value of Op, so the order must match the enumerators.
    static const char* const names[] = {"R8", "R16", "W8", "W16"};
    char text[32];
    std::snprintf(text, sizeof text, "%s %03X=%04X", names[static_cast<int>(access.op)],
                  access.port, access.value);
    return text;
}

// The run's mode, the port map and the drive are left as they are; StartTestRun sets those as
// well.
void Reset() {
    scripts.clear();
    accesses.clear();
    clockTicks = 0;
    steadyTicks = 0;
    clockStep = 0;
    clockReadings = 0;
    keysPending = 0;
    keysAfter = 0;
    keyWaits = 0;
    grants.clear();
    grantsRefused = false;
    testRun.userBreak = false;
    // Puts standard output back if a test ended while capturing; the text is dropped.
    if (captureFile != nullptr) StopCapture();
}


void Queue8(uint16_t port, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) scripts[port].push_back(v);
}
void Queue8(uint16_t port, uint8_t value, size_t times) {
    for (size_t i = 0; i < times; ++i) scripts[port].push_back(value);
}
void Queue16(uint16_t port, std::initializer_list<uint16_t> values) {
    for (uint16_t v : values) scripts[port].push_back(v);
}
void Queue16(uint16_t port, uint16_t value) { scripts[port].push_back(value); }

void StartTestRun() {
    Reset();
    testRun.mode = RunMode::kNormal;
    SetPortBase(&testPorts, 0x170, 1);
    // Built afresh because a test may have put another back end into the drive.
    testDrive = IdeDrive(&testPorts, &testRun);
}

RunContext* TestRun() { return &testRun; }
IdePortMap* TestPorts() { return &testPorts; }
Drive* TestDrive() { return &testDrive; }

const std::vector<Access>& Log() { return accesses; }

const std::vector<std::pair<uint16_t, uint16_t>>& Grants() { return grants; }
void RefuseGrants() { grantsRefused = true; }

std::vector<Access> Writes() {
    std::vector<Access> writes;
    for (const Access& a : accesses)
        if (a.op == Op::Write8 || a.op == Op::Write16) writes.push_back(a);
    return writes;
}

size_t Count(Op op, uint16_t port) {
    size_t n = 0;
    for (const Access& a : accesses) n += a.op == op && a.port == port;
    return n;
}

size_t Count(Op op, uint16_t port, uint16_t value) {
    size_t n = 0;
    for (const Access& a : accesses) n += a.op == op && a.port == port && a.value == value;
    return n;
}

// Leaves clockReadings alone, so a key's afterReadings still counts from the last Reset.
void SetClock(uint32_t ticks, uint32_t step) {
    clockTicks = ticks;
    steadyTicks = ticks;
    clockStep = step;
}

// Nothing wraps here: 12:34:56.78 gives 4529678, and hour 24 gives a value past the end of the
// day, which suits the steady clock.
uint32_t Ticks(int hours, int minutes, int seconds, int hundredths) {
    return static_cast<uint32_t>(((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths);
}

size_t ClockReadings() { return clockReadings; }

void PressKeys(int count, size_t afterReadings) {
    keysPending = count;
    keysAfter = afterReadings;
}

int KeysLeft() { return keysPending; }

size_t KeyWaits() { return keyWaits; }

void StartCapture() {
    // Text already buffered must go to the real output before the descriptor is switched, or it
    // would land in the capture.
    std::fflush(stdout);
    captureFile = std::tmpfile();
    if (captureFile == nullptr) std::abort();
    savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(captureFile), STDOUT_FILENO);
}

std::string StopCapture() {
    std::string text;
    if (captureFile == nullptr) return text;
    // Flushed while the descriptor still points at the file, so the tail of the captured text is
    // not lost to the real output.
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    savedStdout = -1;
    // The duplicated descriptor shares its offset with captureFile, which therefore stands at the
    // end of what was written.
    std::rewind(captureFile);
    int c;
    while ((c = std::fgetc(captureFile)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(captureFile);
    captureFile = nullptr;
    return text;
}

}  // namespace scripted

using namespace scripted;

uint8_t PortRead8(uint16_t port) {
    // Only the low byte of a queued value is returned and logged.
    uint8_t value = static_cast<uint8_t>(Next(port, 0xFF));
    Record(Op::Read8, port, value);
    return value;
}

uint16_t PortRead16(uint16_t port) {
    uint16_t value = Next(port, 0xFFFF);
    Record(Op::Read16, port, value);
    return value;
}

void PortWrite8(uint16_t port, uint8_t value) { Record(Op::Write8, port, value); }
void PortWrite16(uint16_t port, uint16_t value) { Record(Op::Write16, port, value); }

namespace {

// One reading of the clock: the time of day and the steady clock as they
// stand, both then moved on by the step (the time of day starts again at
// midnight, the steady clock runs on).
uint32_t ReadClock(uint32_t* steady) {
    if (++clockReadings > kMaxAccesses) {
        std::fprintf(stderr, "scripted device: more than %zu clock readings\n", kMaxAccesses);
        std::abort();
    }
    uint32_t t = clockTicks;
    *steady = steadyTicks;
    // Added in 64 bits, so a large step cannot overflow before the remainder is taken.
    clockTicks = static_cast<uint32_t>((static_cast<uint64_t>(t) + clockStep) % kTicksPerDay);
    steadyTicks += clockStep;
    return t;
}

}  // namespace

void ReadTimeOfDay(TimeOfDay* now) {
    uint32_t steady;
    uint32_t t = ReadClock(&steady);
    // For t = 4529678: 78 hundredths, 45296 % 60 = 56 seconds, 754 % 60 = 34 minutes, 12 hours.
    now->hundredths = static_cast<uint8_t>(t % 100);
    now->seconds = static_cast<uint8_t>(t / 100 % 60);
    now->minutes = static_cast<uint8_t>(t / 6000 % 60);
    now->hours = static_cast<uint8_t>(t / 360000);
}

// Counts as a full reading: it moves the time of day on too and brings a scheduled key nearer.
uint32_t ReadSteadyTicks() {
    uint32_t steady;
    ReadClock(&steady);
    return steady;
}

const char* ChannelPortsRefusal() { return nullptr; }

Result GrantChannelPorts(uint16_t first, uint16_t count) {
    // Noted before the refusal is looked at, so refused requests appear in Grants as well.
    scripted::grants.push_back({first, count});
    if (!scripted::grantsRefused) return Result::kDone;
    Print("can't access I/O port 0x%X: refused\n", first);
    return Result::kFailed;
}

// After PressKeys(2, 50) this turns true with the 50th clock reading.
int KeyWaiting() { return keysPending > 0 && clockReadings >= keysAfter; }

// The wait for a key: at once when one is waiting, else the clocks move on
// by the whole time (in whole ticks), as the wait would have lasted.
void WaitForKey(uint32_t waitMs) {
    // Counted first, so a wait that ends at once because of a key is included. The wait adds
    // nothing to clockReadings, so it cannot by itself make a scheduled key arrive.
    ++keyWaits;
    if (KeyWaiting()) return;
    // Rounded up: 20 ms is 2 ticks, 25 ms is 3, and 0 stays 0.
    uint32_t ticks = waitMs / 10 + (waitMs % 10 != 0);
    clockTicks = static_cast<uint32_t>((static_cast<uint64_t>(clockTicks) + ticks) % kTicksPerDay);
    steadyTicks += ticks;
}

int ReadKeyNoEcho() {
    // Looks at the count alone, not at keysAfter, so a key not yet due can be taken too; callers
    // ask KeyWaiting first if that matters.
    if (keysPending == 0) return -1;
    --keysPending;
    return 'k';
}

void ExitProcess(int status) {
    if (captureFile != nullptr) {
        // Ends the capture before the process exits, so the text can be shown on standard error,
        // where death tests match it.
        std::string text = StopCapture();
        for (char& c : text)
            if (c == '\n') c = '~';
        std::fprintf(stderr, "output[%s] ", text.c_str());
    }
    std::fprintf(stderr, "exit %d keys left %d writes %zu\n", status, keysPending,
                 Writes().size());
    std::fflush(stderr);
    std::exit(status);
}

// A test machine keeps the history of updates in memory, never the system's.
std::string* scripted::History() {
    static std::string history;
    return &history;
}

void MachineHistoryPlace(HistoryPlace* place) {
    *place = HistoryPlace{nullptr, false, scripted::History(), false};
}
