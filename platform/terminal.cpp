// The keyboard on standard input, for every program that takes a key from
// the user: the real machine's platform file and the simulated drive's
// (fwsim --real-time) both read it here.
//
// A key is a byte waiting on standard input.  A terminal is switched to
// non-canonical, no-echo mode at the first key test, so one key press counts
// without Enter and does not show, and is put back on every way out.
#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

bool terminalChecked;
volatile sig_atomic_t terminalChanged;
struct termios savedTerminal;

extern "C" void RestoreTerminalAtExit() { TerminalRestore(); }

void PrepareTerminal() {
    if (terminalChecked) return;
    terminalChecked = true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::atexit(RestoreTerminalAtExit);
    CatchEndingSignals(TerminalRestore);  // tcsetattr() is async-signal-safe
    terminalChanged = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminalChanged = 0;
}

}  // namespace

void TerminalRestore() {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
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
