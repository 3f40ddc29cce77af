// SPDX-License-Identifier: MIT
// What only the machine with the drive on its own IDE channel provides: the
// channel's I/O ports and the privileges around them.  The real machine
// (platform/linux_x86.cpp), the simulated drive (sim/sim_platform.cpp) and
// the scripted devices of the tests fill it; a system without port access
// fills it with functions that refuse, as linux_x86.cpp does on a processor
// without I/O ports.
#pragma once
#include <cstdint>

#include "platform/result.h"

uint8_t  PortRead8(uint16_t port);
uint16_t PortRead16(uint16_t port);
void     PortWrite8(uint16_t port, uint8_t value);
void     PortWrite16(uint16_t port, uint16_t value);
// Asks for access to exactly these ports (the channel's task-file
// registers), then gives up every privilege the process holds: all
// capabilities, and when started through sudo it becomes the user who ran
// it.  The access granted stays.  On Linux only the eight ports of an IDE
// controller's channel that no kernel driver holds are taken (refused
// after the privilege test, before any port is touched).  kDone granted;
// kFailed refused, with its message.
Result GrantChannelPorts(uint16_t first, uint16_t count);
// Null when the machine can reach a channel's ports (GrantChannelPorts may
// still refuse a given channel); otherwise the line, without its line feed,
// that GrantChannelPorts prints for every channel, so that --check can say
// the run would be refused.
const char* ChannelPortsRefusal();
// What GrantChannelPorts does once the ports are granted.  kDone, or
// kFailed with its message.
Result DropPrivileges();
