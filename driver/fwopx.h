// SPDX-License-Identifier: MIT
// fwopx's entry point, for its own main() and the programs that run it in
// their process (the simulated drive).
#pragma once

// argv: the program path, the arguments, a null entry.  Returns the exit
// status: 0 after a completed update or conversion, 1 after any failure.
int FwopxMain(char** argv);
// The header file a fwopx command line names (argv as for FwopxMain): its
// third file name, or null when it names fewer.  Nothing is printed and
// argv is left as it is.
const char* FwopxHeaderFile(char** argv);
