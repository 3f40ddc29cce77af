// SPDX-License-Identifier: MIT
// fwopx's entry point, for its own main() and the programs that run it in
// their process (the simulated drive).
#pragma once

struct Machine;

// argv: the program path, the arguments, a null entry; machine: the one the
// run talks to the drive on (platform/machine.h).  Returns the exit status:
// 0 after a completed update or conversion, 1 after any failure.
int FwopxMain(char** argv, const Machine* machine);
