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

// fwsim --serve-usb (sim/usb_serve.cpp): the same drive behind a simulated
// USB-to-ATAPI bridge, a gadget on the machine's first USB device
// controller; prints "fwsim: drive at /dev/sgN (/dev/srN) behind USB bridge
// VVVV:PPPP" once the kernel's usb-storage has attached it, serves until
// SIGINT or SIGTERM, removes the gadget.  The exit status as SimServe's.
int SimServeUsb(const SimOptions* options);

// The drive a service answers with, set up as the options say (with its
// trace), in the time of the service; null with a message.
SimDrive* SimServedDrive(const SimOptions* options);

// --stats at the end of a service: the commands answered since the drive
// was served and the drive's own time for them.
void SimPrintServeStats(uint32_t finished, uint64_t busyMicros);
