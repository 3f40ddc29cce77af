// SPDX-License-Identifier: MIT
// What the real machines of the systems share, for the one file of each
// system's folder that makes its machine (SystemMachine, platform/machine.h).
#pragma once
#include <cstdint>

#include "platform/result.h"

struct HistoryPlace;

// platform/machine_keys.cpp: the keys of the terminal or console on
// standard input (platform/platform.h's Terminal* functions), the exit that
// leaves it as it was found, and the system's place for the history.
int RealKeyWaiting(void* context);
int RealReadKey(void* context);
void RealExit(void* context, int status);
void RealHistoryPlace(void* context, HistoryPlace* place);

// platform/none/no_ports.cpp: the IDE ports of a machine that has none.
// Every access prints the system machine's channelPortsRefusal line and
// ends the process; a grant prints it and is refused.
uint8_t NoPortRead8(void* context, uint16_t port);
uint16_t NoPortRead16(void* context, uint16_t port);
void NoPortWrite8(void* context, uint16_t port, uint8_t value);
void NoPortWrite16(void* context, uint16_t port, uint16_t value);
Result NoGrantChannelPorts(void* context, uint16_t first, uint16_t count);
