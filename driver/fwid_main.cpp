// SPDX-License-Identifier: MIT
#include "driver/fwid.h"
#include "platform/platform.h"

// Runs FwidMain on what ProgramArguments makes of argv; its status becomes the exit status.
int main(int, char** argv) { ExitProcess(FwidMain(ProgramArguments(argv))); }
