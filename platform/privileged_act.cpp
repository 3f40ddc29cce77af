// SPDX-License-Identifier: MIT
// The one act a run keeps for the last moment it holds its privileges.
#include "platform/platform.h"

namespace {

void (*lastAct)(void* context);
void* lastContext;

}  // namespace

void SetPrivilegedLastAct(void (*act)(void* context), void* context) {
    lastAct = act;
    lastContext = context;
}

void RunPrivilegedLastAct() {
    void (*act)(void*) = lastAct;
    void* context = lastContext;
    lastAct = nullptr;
    lastContext = nullptr;
    if (act != nullptr) act(context);
}
