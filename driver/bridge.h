// SPDX-License-Identifier: MIT
// A drive behind a USB bridge, as fwid and fwopx name it.
#pragma once
#include <cstddef>

#include "platform/passthrough.h"

enum : size_t { kBridgeNameSize = 32 };

// "USB bridge 1209:0001", or "USB bridge" when its ID is not known; out
// holds kBridgeNameSize bytes.
void BridgeName(const PassAttachment* attachment, char* out);
