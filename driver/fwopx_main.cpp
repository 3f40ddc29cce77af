// SPDX-License-Identifier: MIT
#include "driver/fwopx.h"
#include "platform/machine.h"
#include "platform/platform.h"

int main(int, char** argv) {
    const Machine* machine = SystemMachine();
    MachineExit(machine, FwopxMain(ProgramArguments(argv), machine));
}
