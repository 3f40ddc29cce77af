// SPDX-License-Identifier: MIT
// A drive behind a USB bridge, as fwid and fwopx name it.
#pragma once
#include "platform/passthrough.h"

// "USB bridge 1209:0001", or "USB bridge" when its ID is not known; out
// holds 32 bytes.
void BridgeName(const PassAttachment* attachment, char* out);
