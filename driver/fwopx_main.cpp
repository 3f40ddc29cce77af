// SPDX-License-Identifier: MIT
#include "driver/fwopx.h"
#include "platform/platform.h"

// Ends the process with the status FwopxMain returns for its arguments.
int main(int, char** argv) { ExitProcess(FwopxMain(ProgramArguments(argv))); }
