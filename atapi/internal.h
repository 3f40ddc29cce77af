// SPDX-License-Identifier: MIT
// Inside atapi/: the register level of the IDE back end and the front end's
// own pieces, for atapi/ itself and its tests.  Everything else goes through
// ExecutePacket (atapi/packet.h).
#pragma once
#include <cstdint>

#include "atapi/drive.h"
#include "atapi/transport.h"
#include "image/databuffer.h"
#include "platform/result.h"

// Status register bits and the values the transport tells apart.
enum : uint8_t {
    kStatusBsy = 0x80, kStatusDrq = 0x08, kStatusCheck = 0x01,
    kStatusDone = 0x50, kStatusCheckCondition = 0x51, kStatusData = 0x58,
    kStatusNoDevice = 0xFF,
};
enum : uint8_t { kReasonIo = 0x02 };  // set: device to host

// ---- IDE back end (atapi/ide.cpp, atapi/pio.cpp) --------------------------
// The registers of the drive's channel, through the machine of its run.
inline uint8_t In8(const Drive* drive, uint16_t port) { return MachineRead8(drive->run->machine, port); }
inline uint16_t In16(const Drive* drive, uint16_t port) {
    return MachineRead16(drive->run->machine, port);
}
inline void Out8(const Drive* drive, uint16_t port, uint8_t value) {
    MachineWrite8(drive->run->machine, port, value);
}
inline void Out16(const Drive* drive, uint16_t port, uint16_t value) {
    MachineWrite16(drive->run->machine, port, value);
}
// The operations of a drive on the IDE registers; its self is the IdePortMap.
extern const PacketOps kIdeOps;
// Waits until the device is free and writes the PACKET command.  kDone (and
// in a dry run, at once); kFailed the device stayed busy; kBreak a user break.
Result IssuePacket(Drive* drive);
// Waits for DRQ with BSY clear.  kDone the device asks for the packet (and
// in a dry run, at once); kFailed it did not, with "WaitSetDrq timeout:SS";
// kBreak a user break.
Result WaitSetDrq(Drive* drive);
// One data phase through the Data register, block by block, with the dots
// as the bytes move and the time-out message.  Fills outcome's phase fields
// and its status (kGood, kCheck for CHECK or a time-out, or kBreak).
void IdeDataPhase(Drive* drive, DataBuffer* buffer, DataPhase phase, const PacketRequest* request,
                  PacketOutcome* outcome);
// One data phase on its own, reported as a packet command reports it: kDone
// the phase ended with CHECK clear; kFailed CHECK set or the busy wait timed
// out; kBreak a user break.
Result ReceiveData(Drive* drive, DataBuffer* dataIn);
Result TransmitData(Drive* drive, DataBuffer* dataOut);
// A clock reading inside a wait on the drive: the ticks, after which the
// keyboard is looked at (LookForKey).
uint32_t WaitTicks(Drive* drive);

// ---- front end (atapi/packet.cpp) -----------------------------------------
// What follows a data phase that ran to its end: the debug line, and the
// warning when the drive took more bytes than were meant for it.
void ReportDataPhase(const PacketRequest* request, const PacketOutcome* outcome);
// One REQUEST SENSE and its sense line, as a failing command sends it.
void RequestSense(Drive* drive);
