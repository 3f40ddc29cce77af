// SPDX-License-Identifier: MIT
// The IDE register map of a channel, the check of its base, and the IDE
// drive opened on it.
#include "atapi/ports.h"

#include "atapi/drive.h"
#include "atapi/internal.h"
#include "platform/io_ports.h"
#include "platform/platform.h"

void SetPortBase(IdePortMap* ports, uint16_t portBase, int16_t isMaster) {
    // 16-bit arithmetic throughout: a base near the top of the I/O space
    // wraps as the hardware address lines do.
    auto at = [portBase](unsigned offset) { return static_cast<uint16_t>(portBase + offset); };
    ports->dataPort = at(0);
    ports->errorPort = at(1);
    ports->featuresPort = at(1);
    ports->reasonPort = at(2);
    ports->byteCountPort = at(4);
    ports->selectPort = at(6);
    ports->statusPort = at(7);
    ports->commandPort = at(7);
    ports->isMaster = isMaster;
}

Result CheckPortBase(uint16_t portBase) {
    const char* form = nullptr;
    if (portBase == 0) {
        form = "give the hex digits alone, e.g. -$1F0";  // -$0x1F0 reads as 0
    } else if (portBase < 0x100) {
        form = "the ports below 100 are the PC's own (interrupt and DMA controllers, timer); "
               "an IDE channel is e.g. -$1F0 or -$170";
    } else if (portBase % 8 != 0) {
        // A multiple of 8 is at most 0xFFF8: its eight ports end at 0xFFFF
        // at the latest, never wrapping to port 0.
        form = "an IDE channel's base is a multiple of 8, e.g. -$1F0 or -$170";
    } else if (portBase + 7u >= 0xCF8 && portBase <= 0xCFF) {
        form = "CF8-CFF are the PCI configuration ports; an IDE channel is e.g. -$1F0 or -$170";
    }
    if (form == nullptr) return Result::kDone;
    Print("port base %X refused: %s\n", portBase, form);
    return Result::kFailed;
}

Drive IdeDrive(IdePortMap* ports, RunContext* run) { return Drive{&kIdeOps, ports, run}; }

Result OpenIdeDrive(IdePortMap* ports, uint16_t portBase, int16_t isMaster, RunContext* run,
                    Drive* drive) {
    *drive = Drive{};
    SetPortBase(ports, portBase, isMaster);
    // A dry run touches no port: any base will do.
    if (run->mode != RunMode::kDryRun) {
        if (CheckPortBase(portBase) != Result::kDone) return Result::kFailed;
        if (GrantChannelPorts(portBase, 8) != Result::kDone) return Result::kFailed;
        HoldSignals();
    }
    *drive = IdeDrive(ports, run);
    return Result::kDone;
}

void CloseDrive(Drive* drive) {
    if (drive->ops != nullptr && drive->ops->close != nullptr) drive->ops->close(drive);
    *drive = Drive{};
}

