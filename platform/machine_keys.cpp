// SPDX-License-Identifier: MIT
// The real machine's keyboard and exit, the same on every system: the keys
// are the terminal's or console's on standard input (platform/terminal.cpp,
// platform/windows_console.cpp), and the exit leaves it as it was found.
#include <cstdlib>

#include "platform/platform.h"

int KeyWaiting() { return TerminalKeyWaiting(); }

int ReadKeyNoEcho() { return TerminalReadKey(); }

void ExitProcess(int status) {
    TerminalRestore();
    std::exit(status);
}

// The real machine keeps the history where the system keeps such state.
void MachineHistoryPlace(HistoryPlace* place) {
    const char* off = std::getenv("FWOPX_NO_HISTORY");
    if (off != nullptr && off[0] != '\0') *place = HistoryPlace{nullptr, false, nullptr, true};
    else *place = HistoryPlace{SystemHistoryPath(), true, nullptr, false};
}
