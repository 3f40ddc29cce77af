// SPDX-License-Identifier: MIT
// The machine a run talks to the drive on, as a value: a record of its
// operations and the context they act on.  main makes the system's machine
// (SystemMachine) and hands it down to the run (RunContext, atapi/run.h),
// and every wait, port access and clock reading of the run goes through it.
// The simulated drive (sim/sim_platform.h), the counting machine of the
// benchmarks (bench/count_platform.h) and the tests' scripted devices are
// machines of their own that fwsim or a test passes in the same way; one
// machine can wrap another.
//
//   platform/linux/linux_system.cpp      Linux: the system clock, the
//                                        terminal, ioperm() ports, SG
//   platform/windows/windows_system.cpp  Windows: the performance counter,
//                                        the console, no ports, the SCSI
//                                        pass-through
#pragma once
#include <cstdint>
#include <cstdlib>

#include "platform/result.h"

struct HistoryPlace;
struct PassThrough;

struct Machine {
    void* context;  // what the operations act on, passed to each

    // ---- clock and keyboard ---------------------------------------------
    // Hundredths of a second on a clock that only runs forward, from some
    // start of its own: neither a change of the time of day (a clock step,
    // a change to or from summer time) nor midnight moves it.  It wraps
    // after 2^32 hundredths; a difference of two readings is right across
    // the wrap.
    uint32_t (*steadyTicks)(void* context);
    // Non-zero when a key is waiting; the key is not consumed.
    int (*keyWaiting)(void* context);
    // Reads one waiting key without echo and returns its code.
    int (*readKey)(void* context);
    // Waits up to waitMs for a key on the keyboard or a held signal
    // (HeldSignal), whichever comes first, in one wait of the system: the
    // keyboard is a terminal or console on standard input (a pipe or a file
    // is not watched: a byte on it is seen by the keyWaiting after the
    // wait).  A signal that is not held may end it early too.  The caller
    // then looks for a key and a held signal, and waits on for the time left.
    void (*waitForKey)(void* context, uint32_t waitMs);
    // Ends the process with the status (it does not return).  Flushes and
    // closes open streams and leaves the terminal as it was found.
    void (*exit)(void* context, int status);

    // ---- the IDE channel's ports ----------------------------------------
    // What only the machine with the drive on its own IDE channel provides;
    // a machine without port access refuses (platform/none/).
    uint8_t (*read8)(void* context, uint16_t port);
    uint16_t (*read16)(void* context, uint16_t port);
    void (*write8)(void* context, uint16_t port, uint8_t value);
    void (*write16)(void* context, uint16_t port, uint16_t value);
    // Asks for access to exactly these ports (the channel's task-file
    // registers), then gives up every privilege the process holds: all
    // capabilities, and when started through sudo it becomes the user who
    // ran it.  The access granted stays.  On Linux only the eight ports of
    // an IDE controller's channel that no kernel driver holds are taken
    // (refused after the privilege test, before any port is touched).
    // kDone granted; kFailed refused, with its message.
    Result (*grantChannelPorts)(void* context, uint16_t first, uint16_t count);
    // Null when the machine can reach a channel's ports (grantChannelPorts
    // may still refuse a given channel); otherwise the line, without its
    // line feed, that grantChannelPorts prints for every channel, so that
    // --check can say the run would be refused.
    const char* (*channelPortsRefusal)(void* context);

    // ---- the history of updates -----------------------------------------
    // Where the machine keeps the record of every update that reached a
    // drive (platform/platform.h): the real one the system's place, the
    // simulated drive a file beside its flash file or memory, the test
    // devices memory.
    void (*historyPlace)(void* context, HistoryPlace* place);

    // ---- the SCSI pass-through (platform/passthrough.h) -----------------
    const PassThrough* pass;
};

// The machine of the system the program was built for, made by the one
// file of the system's folder that names it.
const Machine* SystemMachine();

// The machine's operations, for the callers' convenience.
inline uint32_t MachineTicks(const Machine* m) { return m->steadyTicks(m->context); }
inline int MachineKeyWaiting(const Machine* m) { return m->keyWaiting(m->context); }
inline int MachineReadKey(const Machine* m) { return m->readKey(m->context); }
inline void MachineWaitForKey(const Machine* m, uint32_t waitMs) { m->waitForKey(m->context, waitMs); }
[[noreturn]] inline void MachineExit(const Machine* m, int status) {
    m->exit(m->context, status);
    std::exit(status);  // an exit that came back
}
inline uint8_t MachineRead8(const Machine* m, uint16_t port) { return m->read8(m->context, port); }
inline uint16_t MachineRead16(const Machine* m, uint16_t port) { return m->read16(m->context, port); }
inline void MachineWrite8(const Machine* m, uint16_t port, uint8_t value) {
    m->write8(m->context, port, value);
}
inline void MachineWrite16(const Machine* m, uint16_t port, uint16_t value) {
    m->write16(m->context, port, value);
}
