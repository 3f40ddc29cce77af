// Inside atapi/: the register level of the IDE back end and the front end's
// own pieces, for atapi/ itself and its tests.  Everything else goes through
// ExecutePacket (atapi/packet.h).
#pragma once
#include <cstdint>

#include "atapi/transport.h"
#include "image/databuffer.h"

// Status register bits and the values the transport tells apart.
enum : uint8_t {
    kStatusBsy = 0x80, kStatusDrq = 0x08, kStatusCheck = 0x01,
    kStatusDone = 0x50, kStatusCheckCondition = 0x51, kStatusData = 0x58,
    kStatusNoDevice = 0xFF,
};
enum : uint8_t { kReasonIo = 0x02 };  // set: device to host

// ---- IDE back end (atapi/ide.cpp, atapi/pio.cpp) --------------------------
// What a wait on the registers came to.
enum : int { kWaitDone = 0, kWaitTimedOut = 1, kWaitBroken = 2 };
// Waits until the device is free and writes the PACKET command.  kWaitDone
// (and in a dry run, at once); kWaitTimedOut the device stayed busy;
// kWaitBroken a user break.
int IssuePacket();
// Waits for DRQ with BSY clear.  kWaitDone the device asks for the packet
// (and in a dry run, at once); kWaitTimedOut it did not, with "WaitSetDrq
// timeout:SS"; kWaitBroken a user break.
int WaitSetDrq();
// One data phase through the Data register, block by block, with the dots
// as the bytes move and the time-out message.  Fills outcome's phase fields
// and its status (kGood, kCheck for CHECK or a time-out, or kBreak).
void IdeDataPhase(DataBuffer* buffer, DataPhase phase, const PacketRequest* request,
                  PacketOutcome* outcome);
// One data phase on its own, reported as a packet command reports it: 0 the
// phase ended with CHECK clear; 1 CHECK set, the busy wait timed out, or a
// user break came.
int ReceiveData(DataBuffer* dataIn);
int TransmitData(DataBuffer* dataOut);

// ---- front end (atapi/packet.cpp) -----------------------------------------
// What follows a data phase that ran to its end: the debug line, and the
// warning when the drive took more bytes than were meant for it.
void ReportDataPhase(const PacketRequest* request, const PacketOutcome* outcome);
// One REQUEST SENSE and its sense line, as a failing command sends it.
void RequestSense();
