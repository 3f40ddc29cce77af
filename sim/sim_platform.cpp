// SPDX-License-Identifier: MIT
// The simulated machine as a machine value (platform/machine.h): its
// ports, clock and keys in place of the real ones.
#include "sim/sim_platform.h"

#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>

#include <cstdlib>

#include "platform/machine.h"
#include "platform/platform.h"
#include "sim/fwsim.h"

namespace {

// How far the drive's timing may run ahead of the wall clock before the
// process sleeps (real time only): one poll of the Status register.
const uint64_t kPaceMicros = kSimPollMicros;

// The --signal signals whose time has come are sent to this process, as one
// sent from outside would arrive while the drive works.
void SendDueSignals(SimMachine* m) {
    while (m->signalsSent < m->signalTimes.size() &&
           m->signalTimes[m->signalsSent].first <= m->channel.now) {
        raise(m->signalTimes[m->signalsSent++].second);
    }
}

// Real time: the clock keeps within one tick behind and one poll ahead of
// the wall clock.  When it lags further (a stopped process, a host that did
// not get the CPU), that time has passed for the drive too; a smaller lag (a
// sleep that ended late) is made good by the next sleep, which then ends
// sooner.  When the drive's own timing (bus cycles, polls, busy times) runs
// a poll ahead, the process sleeps until the wall clock reaches it.  Before every access
// and every reading of the clock.  Then the signals due are sent.
SimMachine* Paced(SimMachine* m) {
    SendDueSignals(m);
    if (!m->realTime) return m;
    uint64_t wall = m->clockStart + (SimNowMicros() - m->wallStart);
    uint64_t& now = m->channel.now;
    if (wall >= now + kSimMicrosPerTick) {
        now = wall;
    } else if (now >= wall + kPaceMicros) {
        // To the wall-clock moment of the drive's time (where the system
        // has absolute sleeps), not for a span.  A signal ends it early;
        // the next access sleeps on to the same moment.
#ifdef __linux__
        uint64_t at = m->wallStart + (now - m->clockStart);
        struct timespec deadline = {static_cast<time_t>(at / 1000000u),
                                    static_cast<long>(at % 1000000u * 1000u)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
#else
        uint64_t ahead = now - wall;
        struct timespec pause = {static_cast<time_t>(ahead / 1000000u),
                                 static_cast<long>(ahead % 1000000u * 1000u)};
        nanosleep(&pause, nullptr);
#endif
    }
    return m;
}

// A --press whose time has come.
bool PressDue(const SimMachine* m) {
    return m->keysTaken < m->keyTimes.size() && m->keyTimes[m->keysTaken] <= m->channel.now;
}

SimMachine* Of(void* context) { return static_cast<SimMachine*>(context); }
SimMachine* PacedOf(void* context) { return Paced(Of(context)); }

uint8_t Read8(void* c, uint16_t port) { return SimPortRead8(&PacedOf(c)->channel, port); }
uint16_t Read16(void* c, uint16_t port) { return SimPortRead16(&PacedOf(c)->channel, port); }
void Write8(void* c, uint16_t port, uint8_t value) { SimPortWrite8(&PacedOf(c)->channel, port, value); }
void Write16(void* c, uint16_t port, uint16_t value) {
    SimPortWrite16(&PacedOf(c)->channel, port, value);
}

// The simulated channel needs no privilege.
const char* PortsRefusal(void*) { return nullptr; }
Result GrantChannelPorts(void*, uint16_t, uint16_t) { return Result::kDone; }

uint32_t SteadyTicks(void* c) { return SimSteadyTicks(&PacedOf(c)->channel); }

// A --press at its time reads as a space; in real time, a key typed on the
// terminal counts too (standard input that is no terminal is not looked at).
int KeyWaiting(void* c) {
    SimMachine* m = Of(c);
    return PressDue(m) || (m->keyboard && TerminalKeyWaiting());
}

// The time passes on the drive's clock, up to the next --press or --signal
// at most, so that either is seen at its time; in real time the wall clock
// is waited for.
void WaitForKey(void* c, uint32_t waitMs) {
    SimWaitUntil(Of(c), SimNow(Of(c)) + static_cast<uint64_t>(waitMs) * 1000u);
}

int ReadKey(void* c) {
    SimMachine* m = Of(c);
    if (PressDue(m)) {
        ++m->keysTaken;
        return ' ';
    }
    return m->keyboard && TerminalKeyWaiting() ? TerminalReadKey() : 0;
}

void HistoryPlaceOf(void* c, HistoryPlace* place) {
    SimMachine* m = Of(c);
    *place = m->historyPath.empty() ? HistoryPlace{nullptr, false, &m->history, false}
                                    : HistoryPlace{m->historyPath.c_str(), false, nullptr, false};
}

void Exit(void* c, int status) {
    SimShutdown(Of(c));
    TerminalRestore();
    std::exit(status);
}

}  // namespace

void SimStartRealTime(SimMachine* machine) {
#ifdef __linux__
    // The kernel may otherwise end each sleep up to 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    machine->realTime = true;
    machine->keyboard = TerminalIsKeyboard();
    machine->wallStart = SimNowMicros();
    machine->clockStart = machine->channel.now;
}

const Machine* SimMachineValue(SimMachine* machine) {
    machine->pass = SimPassThrough(machine);
    machine->machine = Machine{machine,    SteadyTicks, KeyWaiting,        ReadKey,
                               WaitForKey, Exit,        Read8,             Read16,
                               Write8,     Write16,     GrantChannelPorts, PortsRefusal,
                               HistoryPlaceOf, &machine->pass};
    return &machine->machine;
}

void SimShutdown(SimMachine* machine) {
    for (SimDrive* d : machine->channel.position) {
        if (d) SimDriveClose(d);
    }
}

uint64_t SimNow(SimMachine* machine) { return Paced(machine)->channel.now; }

void SimWaitUntil(SimMachine* machine, uint64_t until) {
    SimMachine* m = Paced(machine);
    if (KeyWaiting(m)) return;
    if (m->keysTaken < m->keyTimes.size() && m->keyTimes[m->keysTaken] < until)
        until = m->keyTimes[m->keysTaken];
    if (m->signalsSent < m->signalTimes.size() && m->signalTimes[m->signalsSent].first < until)
        until = m->signalTimes[m->signalsSent].first;
    if (until > m->channel.now) m->channel.now = until;
    Paced(m);
}

