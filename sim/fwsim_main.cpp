// SPDX-License-Identifier: MIT
// fwsim: the very same run of fwopx or fwid, against the simulated drive.
#include "driver/fwid.h"
#include "driver/fwopx.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "sim/fwsim.h"
#include "sim/serve.h"

int main(int, char** argv) {
    argv = ProgramArguments(argv);
    // The machine's exit puts the terminal back and lets the drive go.
    static SimMachine machine;
    static SimDrive drive;
    const Machine* m = SimMachineValue(&machine);
    static SimOptions options;
    SimDefaultOptions(&options, kSimDefaultKey);
    int parsed = ParseSimOptions(argv + 1, &options);
    if (parsed != 0) MachineExit(m, parsed == 2 ? 0 : 1);
    if (SimTakeIdentity(&options) != 0) MachineExit(m, 1);
    if (options.serve) MachineExit(m, SimServe(&options));
    if (options.serveUsb) MachineExit(m, SimServeUsb(&options));
    SimProgramKind kind = SimProgramOf(options.program[0]);
    if (kind == kProgramUnknown) {
        Print("fwsim: can't run %s: PROGRAM is fwopx or fwid\n",
              ShownName(options.program[0]).text);
        MachineExit(m, 1);
    }
    if (SimSetUp(&options, &machine, &drive) != 0) MachineExit(m, 1);
    if (options.realTime) SimStartRealTime(&machine);
    MachineExit(m, kind == kProgramFwopx ? FwopxMain(options.program, m) : FwidMain(options.program, m));
}
