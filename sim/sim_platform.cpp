// SPDX-License-Identifier: MIT
// The platform functions over the simulated machine, in place of the real
// ports, system clock and terminal.
#include "sim/sim_platform.h"

#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>

#include <cstdlib>

#include "platform/io_ports.h"
#include "platform/platform.h"

namespace {

// How far the drive's timing may run ahead of the wall clock before the
// process sleeps (real time only): one poll of the Status register.
const uint64_t kPaceMicros = kSimPollMicros;

SimMachine* attached;

SimMachine* Machine() {
    static SimMachine empty;  // nothing attached: a floating bus, a still clock
    return attached ? attached : &empty;
}

uint64_t WallMicros() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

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
SimMachine* Paced() {
    SimMachine* m = Machine();
    SendDueSignals(m);
    if (!m->realTime) return m;
    uint64_t wall = m->clockStart + (WallMicros() - m->wallStart);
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

}  // namespace

void SimStartRealTime(SimMachine* machine) {
#ifdef __linux__
    // The kernel may otherwise end each sleep up to 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    machine->realTime = true;
    machine->keyboard = TerminalIsKeyboard();
    machine->wallStart = WallMicros();
    machine->clockStart = machine->channel.now;
}

void SimAttach(SimMachine* machine) { attached = machine; }
SimMachine* SimAttached() { return attached; }

void SimShutdown(SimMachine* machine) {
    for (SimDrive* d : machine->channel.position) {
        if (d) SimDriveClose(d);
    }
}

uint8_t PortRead8(uint16_t port) { return SimPortRead8(&Paced()->channel, port); }
uint16_t PortRead16(uint16_t port) { return SimPortRead16(&Paced()->channel, port); }
void PortWrite8(uint16_t port, uint8_t value) { SimPortWrite8(&Paced()->channel, port, value); }
void PortWrite16(uint16_t port, uint16_t value) { SimPortWrite16(&Paced()->channel, port, value); }

// The simulated channel needs no privilege.
const char* ChannelPortsRefusal() { return nullptr; }
Result GrantChannelPorts(uint16_t, uint16_t) { return Result::kDone; }

void ReadTimeOfDay(TimeOfDay* now) {
    uint32_t ticks = SimTicksOfDay(&Paced()->channel);
    now->hours = static_cast<uint8_t>(ticks / 360000);
    now->minutes = static_cast<uint8_t>(ticks / 6000 % 60);
    now->seconds = static_cast<uint8_t>(ticks / 100 % 60);
    now->hundredths = static_cast<uint8_t>(ticks % 100);
}

uint32_t ReadSteadyTicks() { return SimSteadyTicks(&Paced()->channel); }

// A --press at its time reads as a space; in real time, a key typed on the
// terminal counts too (standard input that is no terminal is not looked at).
int KeyWaiting() {
    SimMachine* m = Machine();
    return PressDue(m) || (m->keyboard && TerminalKeyWaiting());
}

uint64_t SimNow() { return Paced()->channel.now; }

void SimWaitUntil(uint64_t until) {
    SimMachine* m = Paced();
    if (KeyWaiting()) return;
    if (m->keysTaken < m->keyTimes.size() && m->keyTimes[m->keysTaken] < until)
        until = m->keyTimes[m->keysTaken];
    if (m->signalsSent < m->signalTimes.size() && m->signalTimes[m->signalsSent].first < until)
        until = m->signalTimes[m->signalsSent].first;
    if (until > m->channel.now) m->channel.now = until;
    Paced();
}

// The time passes on the drive's clock, up to the next --press or --signal
// at most, so that either is seen at its time; in real time the wall clock
// is waited for.
void WaitForKey(uint32_t waitMs) {
    SimWaitUntil(SimNow() + static_cast<uint64_t>(waitMs) * 1000u);
}

int ReadKeyNoEcho() {
    SimMachine* m = Machine();
    if (PressDue(m)) {
        ++m->keysTaken;
        return ' ';
    }
    return m->keyboard && TerminalKeyWaiting() ? TerminalReadKey() : 0;
}

void MachineHistoryPlace(HistoryPlace* place) {
    SimMachine* m = Machine();
    *place = m->historyPath.empty() ? HistoryPlace{nullptr, false, &m->history, false}
                                    : HistoryPlace{m->historyPath.c_str(), false, nullptr, false};
}

void ExitProcess(int status) {
    SimShutdown(Machine());
    TerminalRestore();
    std::exit(status);
}
