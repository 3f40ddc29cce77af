// SPDX-License-Identifier: MIT
// The system is Linux: its machine, made of the Linux clock, the terminal's
// keys, the IDE ports through ioperm() (none on a processor without I/O
// ports) and the SCSI generic pass-through.
#include "platform/linux/linux.h"
#include "platform/machine.h"
#include "platform/system_machine.h"

const Machine* SystemMachine() {
    static const Machine machine = {
        nullptr,
        LinuxSteadyTicks,
        RealKeyWaiting,
        RealReadKey,
        LinuxWaitForKey,
        RealExit,
#if FWOPX_HAVE_PORTS
        LinuxPortRead8,
        LinuxPortRead16,
        LinuxPortWrite8,
        LinuxPortWrite16,
        LinuxGrantChannelPorts,
#else
        NoPortRead8,
        NoPortRead16,
        NoPortWrite8,
        NoPortWrite16,
        NoGrantChannelPorts,
#endif
        LinuxPortsRefusal,
        RealHistoryPlace,
        &kLinuxPassThrough,
    };
    return &machine;
}
