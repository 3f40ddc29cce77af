// SPDX-License-Identifier: MIT
// The IDE task-file registers of a channel: the self of an IDE drive
// (atapi/drive.h).
#pragma once
#include <cstdint>

#include "platform/result.h"

struct IdePortMap {
    uint16_t dataPort;       // base + 0   Data (16-bit)
    uint16_t errorPort;      // base + 1   Error (read)
    uint16_t featuresPort;   // base + 1   Features (write)
    uint16_t reasonPort;     // base + 2   Interrupt Reason
    uint16_t byteCountPort;  // base + 4   Byte Count Low; High is + 1
    uint16_t selectPort;     // base + 6   Drive/Device Select
    uint16_t statusPort;     // base + 7   Status (read)
    uint16_t commandPort;    // base + 7   Command (write)
    int16_t isMaster;        // non-zero: select 0xA0, else 0xB0
};

void SetPortBase(IdePortMap* ports, uint16_t portBase, int16_t isMaster);
// kDone when portBase can be an IDE channel's command block: a multiple of
// 8, from 0x100 on, its eight ports below 0x10000 and clear of the PCI
// configuration ports 0xCF8-0xCFF.  Else kFailed, with one line that names
// the base and shows the right form.
Result CheckPortBase(uint16_t portBase);
