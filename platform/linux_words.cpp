// SPDX-License-Identifier: MIT
// Linux's words for the user (platform/system_words.h).
#include "platform/system_words.h"

#include "platform/platform.h"

namespace {

void PrintManual(const char* program) {
    // The name fills both conversions: "fwid" prints "manual: man fwid (the manual page fwid(1))".
    Print("manual: man %s (the manual page %s(1))\n", program, program);
}

// Filled by position, so the order must match the fields of SystemWords; two swapped strings would
// still compile.
const SystemWords kLinuxWords = {
    "PATH",
    "the drive through the kernel: /dev/sgN or /dev/srN",
    "list every SCSI generic device",
    "every SCSI generic device",
    "no SCSI generic devices (is the kernel's sg driver loaded? modprobe sg)",
    "through the kernel",
    "the kernel",
    "the kernel's drives",
    "node",
    "NODE",
    "as root",
    PrintManual,
    1,
};

}  // namespace

// The record has static storage, so callers never free it.
const SystemWords* TheSystemWords() { return &kLinuxWords; }
