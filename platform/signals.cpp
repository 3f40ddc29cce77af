// SPDX-License-Identifier: MIT
// Signals: a closed standard output, the signals that end the process, and
// the four that a run holds while it talks to the drive.  POSIX only, for
// every build.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/linux.h"
#include "platform/platform.h"

namespace {

volatile sig_atomic_t heldSignal;
void (*restoreOnEnd)();
void (*removeOnEnd)();
struct sigaction previous[NSIG];

const int kHeld[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool IsHeld(int signal) {
    for (int h : kHeld)
        if (h == signal) return true;
    return false;
}

// The self-pipe of the held signals: one byte when the first comes, so that
// a wait in poll() ends for it.
int heldPipe[2] = {-1, -1};

extern "C" void HoldOne(int signal) {
    if (heldSignal != 0) return;
    heldSignal = signal;
    if (heldPipe[1] >= 0) {
        int error = errno;
        char byte = 1;
        ssize_t written = write(heldPipe[1], &byte, 1);  // async-signal-safe
        (void)written;
        errno = error;
    }
}

// The temporaries removed and the terminal put back, then the signal does
// what it did before.  It is raised again whatever its origin: one sent
// with kill(), one the terminal sends (Ctrl-C, a hang-up: si_code
// SI_KERNEL) and a fault alike.  Raised here it stays pending until the
// handler returns and then ends the process (a fault's instruction is not
// run again).
extern "C" void EndBySignal(int signal, siginfo_t*, void*) {
    if (removeOnEnd != nullptr) removeOnEnd();
    if (restoreOnEnd != nullptr) restoreOnEnd();
    sigaction(signal, &previous[signal], nullptr);
    raise(signal);
}

// Installs handler for signal unless the program started with it ignored
// (or, onlyDefault, unless anything but the default action is in force);
// the action found is kept in previous (the first time only).  One call
// swaps the actions; the rare one found ignored (or taken) is put back by a
// second.  The caller blocks the signals meanwhile, so that none meets the
// new handler before that.
void Install(int signal, void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*),
             bool onlyDefault = false) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (infoHandler != nullptr) {
        action.sa_flags |= SA_SIGINFO;
        action.sa_sigaction = infoHandler;
    } else {
        action.sa_handler = handler;
    }
    struct sigaction found;
    if (sigaction(signal, &action, &found) != 0) return;
    bool ignored = !(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN;
    if (ignored || (onlyDefault && (found.sa_flags & SA_SIGINFO || found.sa_handler != SIG_DFL))) {
        sigaction(signal, &found, nullptr);
        return;
    }
    if (found.sa_handler != HoldOne && !(found.sa_flags & SA_SIGINFO && found.sa_sigaction == EndBySignal))
        previous[signal] = found;
}

// Runs install with every signal blocked, then lets those that came in
// between through to the handlers now in force.
template <typename Steps>
void Blocked(Steps install) {
    sigset_t all, before;
    sigfillset(&all);
    bool blocked = sigprocmask(SIG_BLOCK, &all, &before) == 0;
    install();
    if (blocked) sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool holding;

// The signals whose default action ends the process: a fault of the
// program's own, and those that come from outside it.
const int kFaults[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
const int kFromOutside[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                            SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL
#ifdef SIGSTKFLT
                            , SIGSTKFLT
#endif
#ifdef SIGPWR
                            , SIGPWR
#endif
};

// EndBySignal for every signal whose default action ends the process.
void InstallEnding(bool onlyDefault) {
    sigset_t ending;
    EndingSignalsFromOutside(&ending);
    for (int s : kFaults) sigaddset(&ending, s);
    Blocked([&] {
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(&ending, s) == 1 && !(holding && IsHeld(s)))
                Install(s, nullptr, EndBySignal, onlyDefault);
    });
}

}  // namespace

void EndingSignalsFromOutside(sigset_t* set) {
    sigemptyset(set);
    for (int s : kFromOutside) sigaddset(set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(set, s);
}

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes the write fail with EFBIG, as a
    // full disk does, instead of ending the process with the output half
    // written.
    signal(SIGXFSZ, SIG_IGN);
}


void CatchEndingSignals(void (*restore)()) {
    restoreOnEnd = restore;
    InstallEnding(false);
}

void RemoveOnEndingSignal(void (*remove)()) {
    if (removeOnEnd != nullptr) return;
    removeOnEnd = remove;
    InstallEnding(true);
}

void HoldSignals() {
    if (heldPipe[0] < 0 && pipe2(heldPipe, O_CLOEXEC | O_NONBLOCK) != 0) heldPipe[0] = heldPipe[1] = -1;
    DrainHeldSignalDescriptor();
    heldSignal = 0;
    holding = true;
    Blocked([] {
        for (int s : kHeld) Install(s, HoldOne, nullptr);
    });
}

int HeldSignal() { return heldSignal; }

int HeldSignalDescriptor() { return heldPipe[0]; }

void DrainHeldSignalDescriptor() {
    char bytes[16];
    if (heldPipe[0] >= 0)
        while (read(heldPipe[0], bytes, sizeof bytes) > 0) {
        }
}
