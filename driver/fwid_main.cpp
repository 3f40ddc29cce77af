// SPDX-License-Identifier: MIT
#include "driver/fwid.h"
#include "platform/machine.h"
#include "platform/platform.h"

// Runs fwid to its end on the system's machine, then hands MachineExit its status.
int main(int, char** argv) {
    const Machine* machine = SystemMachine();
    MachineExit(machine, FwidMain(ProgramArguments(argv), machine));
}
