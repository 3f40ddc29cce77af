// SPDX-License-Identifier: MIT
// fwsim: the very same run of fwopx or fwid, against the simulated drive.
#include "driver/fwid.h"
#include "driver/fwopx.h"
#include "platform/platform.h"
#include "sim/fwsim.h"
#include "sim/serve.h"

int main(int, char** argv) {
    argv = ProgramArguments(argv);
    static SimOptions options;
    SimDefaultOptions(&options, kSimDefaultKey);
    int parsed = ParseSimOptions(argv + 1, &options);
    if (parsed != 0) ExitProcess(parsed == 2 ? 0 : 1);
    if (SimTakeIdentity(&options) != 0) ExitProcess(1);
    if (options.serve) ExitProcess(SimServe(&options));
    if (options.serveUsb) ExitProcess(SimServeUsb(&options));
    SimProgramKind kind = SimProgramOf(options.program[0]);
    if (kind == kProgramUnknown) {
        Print("fwsim: can't run %s: PROGRAM is fwopx or fwid\n",
              ShownName(options.program[0]).text);
        ExitProcess(1);
    }
    static SimMachine machine;
    static SimDrive drive;
    if (SimSetUp(&options, &machine, &drive) != 0) ExitProcess(1);
    SimAttach(&machine);
    if (options.realTime) SimStartRealTime(&machine);
    ExitProcess(kind == kProgramFwopx ? FwopxMain(options.program) : FwidMain(options.program));
}
