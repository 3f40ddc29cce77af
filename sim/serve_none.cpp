// SPDX-License-Identifier: MIT
// fwsim --serve where there is no Linux kernel to serve the drive to.
#include "platform/platform.h"
#include "sim/serve.h"

int SimCheckServeOptions(const SimOptions*) { return 0; }

int SimServe(const SimOptions*) {
    Print("fwsim: --serve needs Linux (the kernel's TCM-User target); the rehearsal "
          "(fwsim -- fwopx ...) runs here\n");
    return 1;
}

int SimServeUsb(const SimOptions*) {
    Print("fwsim: --serve-usb needs Linux (a USB gadget through configfs and FunctionFS); the "
          "rehearsal (fwsim -- fwopx ...) runs here\n");
    return 1;
}
