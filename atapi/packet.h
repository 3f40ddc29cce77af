// One ATAPI packet command, through the transport chosen at start-up
// (atapi/transport.h; the IDE registers unless another was chosen).
#pragma once
#include <cstdint>
#include "image/databuffer.h"

enum : uint32_t { kPacketSize = 12 };  // bytes of every command packet

// 2 data-out done, 1 data-in done, 0 done without data (and every dry-run
// call), -1 failed.
int16_t ExecutePacket(uint32_t timeout, const uint8_t* packet,
                      DataBuffer* dataOut, DataBuffer* dataIn);
