// SPDX-License-Identifier: MIT
// The one act a run keeps for the last moment it holds its privileges.
#include "platform/platform.h"

namespace {

void (*lastAct)();

}  // namespace

void SetPrivilegedLastAct(void (*act)()) { lastAct = act; }

void RunPrivilegedLastAct() {
    void (*act)() = lastAct;
    lastAct = nullptr;
    if (act != nullptr) act();
}
