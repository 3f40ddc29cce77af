// One ATAPI packet command by register polling.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

// Status register bits.
enum : uint8_t {
    kStatusBsy = 0x80, kStatusDrdy = 0x40, kStatusDsc = 0x10,
    kStatusDrq = 0x08, kStatusCheck = 0x01,
    kStatusDone = 0x50, kStatusCheckCondition = 0x51, kStatusData = 0x58,
    kStatusNoDevice = 0xFF,
};
enum : uint8_t { kReasonIo = 0x02 };  // set: device to host

// 2 data-out done, 1 data-in done, 0 done without data (and every dry-run
// call), -1 failed.
int16_t ExecutePacket(uint32_t timeout, const uint8_t* packet,
                      DataBuffer* dataOut, DataBuffer* dataIn);
int IssuePacket();
int WaitSetDrq();
void RequestSense();
