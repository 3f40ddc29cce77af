// SPDX-License-Identifier: MIT
// fwsim --serve: the simulated drive as a SCSI device of the running Linux
// kernel.  A TCM-User backstore (module target_core_user) carries the
// drive's commands to us through a shared ring; a tcm_loop LUN attaches the
// backstore to the kernel's own SCSI layer, where sg (and sr, the drive
// being of type 05) bind to it.  Both are set up through configfs and taken
// down again on the way out.
#pragma once
#include "sim/fwsim.h"

// Options a drive at the command level cannot honour; 0 when there is none,
// 1 with a message.
int SimCheckServeOptions(const SimOptions* options);

// Sets up, prints "fwsim: drive at /dev/sgN (/dev/srN)", answers the
// kernel's commands until SIGINT, SIGTERM or another signal that ends a
// process from outside, takes everything down.  The
// exit status: 0 after a clean shutdown, 1 with a message.
int SimServe(const SimOptions* options);
