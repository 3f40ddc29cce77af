// SPDX-License-Identifier: MIT
// fwid: the drive's identification (INQUIRY), before and after a flash.
#pragma once

struct Machine;

// argv and machine as for FwopxMain.  0 when the drive answered, 1 after
// any failure.
int FwidMain(char** argv, const Machine* machine);
