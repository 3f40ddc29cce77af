// SPDX-License-Identifier: MIT
// What a packet command came to, as one number for the tests' tables, the
// fuzz checks and the QEMU self-test's lines: 2 done with data out, 1 done
// with data in, 0 done without data, -1 failed, -2 a user break.
#pragma once
#include "atapi/packet.h"

inline int PacketCode(PacketResult r) {
    if (r.result == Result::kBreak) return -2;
    if (r.result == Result::kFailed) return -1;
    return r.phase == DataPhase::kIn ? 1 : r.phase == DataPhase::kOut ? 2 : 0;
}
