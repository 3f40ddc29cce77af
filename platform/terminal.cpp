// SPDX-License-Identifier: MIT
// The keyboard on standard input, for every program that takes a key from
// the user: the real machine's platform file and the simulated drive's
// (fwsim --real-time) both read it here.
//
// A key is a byte waiting on standard input.  A terminal is switched to
// non-canonical, no-echo mode at the first key test, so one key press counts
// without Enter and does not show, and is put back on every way out.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux.h"
#include "platform/platform.h"

namespace {

bool terminalChecked;
bool keyboard;                          // standard input is a terminal
volatile sig_atomic_t terminalChanged;  // the terminal is in single-key mode now
volatile sig_atomic_t singleKey;        // the run wants it so (until TerminalRestore)
struct termios savedTerminal;
struct termios rawTerminal;

extern "C" void RestoreTerminalAtExit() { TerminalRestore(); }

// tcsetattr() is async-signal-safe: these run in the handlers too.
void PutBack() {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
}

void SwitchToSingleKey() {
    terminalChanged = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal) != 0) terminalChanged = 0;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = handler;
    sigaction(signal, &action, nullptr);
}

// Ctrl-Z: the terminal as it was found while the process is stopped (the
// shell takes it back), then the stop itself.
extern "C" void StopWithTerminalRestored(int) {
    int error = errno;
    PutBack();
    Handle(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until SIGCONT
    Handle(SIGTSTP, StopWithTerminalRestored);
    errno = error;
}

// fg (after Ctrl-Z or SIGSTOP): single-key mode again, so that a key is a
// key and is not echoed.  In the background the terminal is left alone
// until the process is in front again.
extern "C" void ContinueInSingleKey(int) {
    int error = errno;
    if (singleKey && !terminalChanged && tcgetpgrp(STDIN_FILENO) == getpgrp()) SwitchToSingleKey();
    errno = error;
}

// The handlers for a stop and a continue, unless the program started with
// anything but the default action for them (ignored by a shell without job
// control).
void CatchStopAndContinue() {
    const int caught[] = {SIGTSTP, SIGCONT};
    for (int signal : caught) {
        struct sigaction found;
        if (sigaction(signal, nullptr, &found) != 0 || (found.sa_flags & SA_SIGINFO) != 0 ||
            found.sa_handler != SIG_DFL)
            continue;
        Handle(signal, signal == SIGTSTP ? StopWithTerminalRestored : ContinueInSingleKey);
    }
}

void PrepareTerminal() {
    if (terminalChecked) return;
    terminalChecked = true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    keyboard = true;
    rawTerminal = savedTerminal;
    rawTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    rawTerminal.c_cc[VMIN] = 1;
    rawTerminal.c_cc[VTIME] = 0;
    std::atexit(RestoreTerminalAtExit);
    CatchEndingSignals(TerminalRestore);
    singleKey = 1;
    CatchStopAndContinue();
    SwitchToSingleKey();
}

}  // namespace

void TerminalRestore() {
    singleKey = 0;
    PutBack();
}

int TerminalKeyWaiting() {
    PrepareTerminal();
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) return 0;
    return waiting > 0;
}

int TerminalReadKey() {
    PrepareTerminal();
    unsigned char key;
    if (read(STDIN_FILENO, &key, 1) != 1) return -1;
    return key;
}

bool TerminalIsKeyboard() { return isatty(STDIN_FILENO) != 0; }

int KeyboardDescriptor() {
    PrepareTerminal();
    return keyboard ? STDIN_FILENO : -1;
}

unsigned TerminalColumns() {
    struct winsize size = {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
