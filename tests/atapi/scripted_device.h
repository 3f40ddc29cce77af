// SPDX-License-Identifier: MIT
// A scripted IDE device, a test clock and a test keyboard behind the
// platform's port, clock and keyboard functions, for driving the ATAPI
// transport without hardware.
//
// Ports: each read returns the next value queued for its port; the last
// value queued stays and is returned again, so "0xFF" alone is a channel
// with no device.  A port with nothing queued floats high (0xFF / 0xFFFF).
// Every access is logged in order.
//
// Clock: hundredths since midnight.  Each reading returns the current
// value and then advances it by the step (0: the clock stands still),
// wrapping at midnight; the steady clock starts at the same value and runs
// on past midnight.  A wait for a key moves both on by its time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "atapi/drive.h"
#include "atapi/packet.h"
#include "atapi/ports.h"
#include "atapi/run.h"
#include "platform/platform.h"
#include "tests/support/packet_code.h"

namespace scripted {

enum class Op { Read8, Read16, Write8, Write16 };

struct Access {
    Op op;
    uint16_t port;
    uint16_t value;
    bool operator==(const Access& other) const {
        return op == other.op && port == other.port && value == other.value;
    }
};
std::string Describe(const Access& access);  // for failure messages

// Forgets every script, the log, the keyboard, the captured output and the
// user break of the test's run; the clock stands still at 00:00:00.00.
void Reset();
// Reset, and the test's run and drive as every test starts from: normal
// mode, the IDE registers of the secondary channel's master (0x170), behind
// which the scripted device answers.
void StartTestRun();

// The run of a test and its drive.
RunContext* TestRun();
IdePortMap* TestPorts();
Drive* TestDrive();

void Queue8(uint16_t port, std::initializer_list<uint8_t> values);
void Queue8(uint16_t port, uint8_t value, size_t times);
void Queue16(uint16_t port, std::initializer_list<uint16_t> values);
void Queue16(uint16_t port, uint16_t value);

const std::vector<Access>& Log();
// The port ranges asked for (first, count), in order; after RefuseGrants
// every request is refused with one line.
const std::vector<std::pair<uint16_t, uint16_t>>& Grants();
void RefuseGrants();
std::vector<Access> Writes();
size_t Count(Op op, uint16_t port);
size_t Count(Op op, uint16_t port, uint16_t value);

void SetClock(uint32_t ticks, uint32_t step);
uint32_t Ticks(int hours, int minutes, int seconds, int hundredths);
size_t ClockReadings();

// count keys become waiting once the clock has been read `afterReadings`
// times (0: at once).
void PressKeys(int count, size_t afterReadings = 0);
int KeysLeft();
// WaitForKey calls since Reset: each moves the clocks on by its whole time
// unless a key is waiting.
size_t KeyWaits();

// Standard output into a buffer.  An ExitProcess while capturing writes the
// captured text to standard error, newlines shown as '~', followed by
// "exit N keys left K writes W" (W port writes so far), for death tests to match.
void StartCapture();
std::string StopCapture();

// The history of updates this machine keeps: its lines, in memory.
std::string* History();

// What a packet command came to, as the tests' tables number it
// (tests/support/packet_code.h); kBreakCode a user break.
enum : int { kBreakCode = -2 };
inline int Code(PacketResult r) { return PacketCode(r); }
// What a wait or a data phase came to, numbered so: 0 done, 1 failed (a
// time-out, CHECK), 2 a user break.
inline int Code(Result r) { return static_cast<int>(r); }
// ExecutePacket to the test's drive, numbered so.
inline int Execute(uint32_t timeout, const uint8_t* packet, DataBuffer* dataOut,
                   DataBuffer* dataIn) {
    return Code(ExecutePacket(TestDrive(), timeout, packet, dataOut, dataIn));
}

// What fwopx and fwid do once the drive has returned: after a user break of
// the test's run "user break" and status 1, through ExitProcess.
[[noreturn]] inline void EndTheRun() { ExitProcess(EndOfRun(TestRun(), 0)); }

}  // namespace scripted
