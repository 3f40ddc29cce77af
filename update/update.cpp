// Placeholder until the update lands.
#include "update/update.h"

#include "platform/platform.h"

uint16_t UpdateFirmware(DataBuffer*, DataBuffer*, DataBuffer*, const Settings*) {
    Print("update not built yet\n");
    return 1;
}
uint16_t VerifyImage(const DataBuffer*, const DataBuffer*, uint32_t) { return 1; }
