// SPDX-License-Identifier: MIT
// Inside sim/: the steps of the drive's register machine (sim/drive.cpp)
// that its command set (sim/commands.cpp) ends or goes on with.
#pragma once
#include <cstdint>

#include "sim/drive.h"

namespace simsteps {

// Sense keys and additional sense codes the drive reports.
enum : uint8_t {
    kSenseNone = 0x00, kSenseNotReady = 0x02, kSenseMedium = 0x03, kSenseIllegal = 0x05, kSenseUnitAttention = 0x06,
    kAscReset = 0x29, kAscNoMedium = 0x3A,
    kAscInvalidOpcode = 0x20, kAscOutOfRange = 0x21, kAscInvalidCdbField = 0x24,
    kAscInvalidParameter = 0x26, kAscSequenceError = 0x2C, kAscWriteError = 0x0C,
};

// Big-endian fields of a packet or a header.
uint32_t Get16(const uint8_t* p);
uint32_t Get24(const uint8_t* p);

// The command ends: status 0x50, or CHECK with this sense kept.
void EndGood(SimDrive* d);
void EndCheck(SimDrive* d, uint8_t senseKey, uint8_t asc, uint8_t ascq);
// BSY for micros, then step.
void Busy(SimDrive* d, uint64_t micros, SimStep step);
// A data-in reply of n bytes; a data-out request for n bytes (faults may
// change either size).
void BeginDataIn(SimDrive* d, const uint8_t* bytes, uint32_t n);
void BeginDataOut(SimDrive* d, uint32_t n);

}  // namespace simsteps
