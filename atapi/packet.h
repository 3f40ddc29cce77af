// One ATAPI packet command, through the transport chosen at start-up
// (atapi/transport.h; the IDE registers unless another was chosen).
#pragma once
#include <cstdint>
#include "image/databuffer.h"

enum : uint32_t { kPacketSize = 12 };  // bytes of every command packet

// What became of a packet command.
enum : int16_t {
    kPacketDataOut = 2,  // done, data sent
    kPacketDataIn = 1,   // done, data received
    kPacketNoData = 0,   // done without data, and every dry-run call
    kPacketFailed = -1,  // failed, its messages printed
    kPacketBreak = -2,   // a user break: nothing printed; the run is to end
};

// One of the values above.
int16_t ExecutePacket(uint32_t timeout, const uint8_t* packet,
                      DataBuffer* dataOut, DataBuffer* dataIn);
