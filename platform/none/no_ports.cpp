// SPDX-License-Identifier: MIT
// The IDE ports of a machine that has none (Windows, a processor without
// I/O ports): the system machine's line, and no access.
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/system_machine.h"

namespace {

void PrintRefusal() {
    const Machine* m = SystemMachine();
    Print("%s\n", m->channelPortsRefusal(m->context));
}

[[noreturn]] void NoPorts() {
    PrintRefusal();
    MachineExit(SystemMachine(), 1);
}

}  // namespace

Result NoGrantChannelPorts(void*, uint16_t, uint16_t) {
    PrintRefusal();
    return Result::kFailed;
}
uint8_t NoPortRead8(void*, uint16_t) { NoPorts(); }
uint16_t NoPortRead16(void*, uint16_t) { NoPorts(); }
void NoPortWrite8(void*, uint16_t, uint8_t) { NoPorts(); }
void NoPortWrite16(void*, uint16_t, uint16_t) { NoPorts(); }
