// SPDX-License-Identifier: MIT
// The name of a drive's USB bridge.
#include "driver/bridge.h"

#include <cstdio>

void BridgeName(const PassAttachment* a, char* out) {
    if (a->usbId)
        std::snprintf(out, kBridgeNameSize, "USB bridge %04x:%04x", a->vendor, a->product);
    else
        std::snprintf(out, kBridgeNameSize, "USB bridge");
}
