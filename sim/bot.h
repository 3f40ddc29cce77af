// SPDX-License-Identifier: MIT
// The simulated USB-to-ATAPI bridge of fwsim --serve-usb: the device side of
// USB Mass Storage Bulk-Only Transport (SCSI transparent command set, one
// LUN), as a state machine on the bytes of the pipes.  The Command Block
// Wrapper that came on Bulk-Out is checked and either handed on to the drive
// or answered by the bridge itself (its habits); once the drive has done the
// command, the host's expectation (dCBWDataTransferLength and direction) and
// the drive's data phase give the data to send, the pipes to stall and the
// Command Status Wrapper.  The class requests (Bulk-Only Mass Storage Reset,
// Get Max LUN) come through the control pipe.  No I/O is done here: the
// caller moves the bytes (sim/usb_serve.cpp, the unit tests).
#pragma once
#include <cstdint>

#include "sim/drive.h"

enum : uint32_t {
    kBotCbwSize = 31,
    kBotCswSize = 13,
    kBotCbwSignature = 0x43425355,  // "USBC", little-endian
    kBotCswSignature = 0x53425355,  // "USBS"
    kBotMaxCdb = 16,
};
// bCSWStatus
enum : uint8_t { kBotPassed = 0, kBotFailed = 1, kBotPhaseError = 2 };
// The class requests, and the request types they come with.
enum : uint8_t {
    kBotRequestReset = 0xFF,
    kBotRequestGetMaxLun = 0xFE,
    kBotTypeClassOut = 0x21,  // host to device, class, interface
    kBotTypeClassIn = 0xA1,   // device to host, class, interface
};

// What the bridge does on its own, whatever the drive would do.
struct BotHabits {
    bool refuseVendor;     // opcodes C0-FF: CHECK CONDITION 05/20/00, never at the drive
    bool noSense;          // REQUEST SENSE after a failed command: all zeros
    uint32_t maxTransfer;  // longer transfers end in a phase error; 0: any length
};

struct BotBridge {
    BotHabits habits;
    bool wedged;           // an invalid CBW: both pipes stall until a reset
    bool lastFailed;       // the last command ended with Command Failed
    bool senseHeld;        // the bridge failed the last command itself: its sense is owed
    uint8_t heldKey, heldAsc, heldAscq;
    uint8_t sense[kSimSenseSize];  // the bridge's own REQUEST SENSE data
};

// One command block as the CBW carries it.
struct BotCommand {
    uint32_t tag;
    uint32_t length;           // dCBWDataTransferLength
    SimDirection direction;    // the host's: kSimNoData when length is 0
    uint8_t cdb[kBotMaxCdb];
    uint8_t cdbLength;
};

// What goes back to the host: data on Bulk-In (when any), the stalls, then
// the CSW on Bulk-In (none while wedged).
struct BotAnswer {
    const uint8_t* data;       // data-in to send, or null
    uint32_t dataLength;
    bool stallOut;             // halt Bulk-Out: the data the host still sends are refused
    bool stallIn;              // halt Bulk-In after the data, before the CSW
    bool withCsw;
    uint8_t csw[kBotCswSize];
};

void BotInit(BotBridge* bridge, const BotHabits* habits);

enum BotVerdict : uint8_t {
    kBotToDrive,   // for the drive: read the data-out (length bytes), run it, BotFinish
    kBotByBridge,  // the bridge has answered it: send answer
    kBotInvalid,   // not a valid and meaningful CBW (or wedged): stall both pipes, no CSW
};
// What came on Bulk-Out while the bridge waits for a CBW (length bytes).
BotVerdict BotTakeCbw(BotBridge* bridge, const uint8_t* bytes, uint32_t length, BotCommand* command,
                      BotAnswer* answer);

// The drive's end of a command handed on: the answer to the host.  The
// reply's data (data-in) must stay valid while the answer is sent.
void BotFinish(BotBridge* bridge, const BotCommand* command, const SimReply* reply,
               BotAnswer* answer);

enum BotControlVerdict : uint8_t {
    kBotControlData,   // send the reply byte (Get Max LUN)
    kBotControlDone,   // a reset: the command in hand is dropped; acknowledge
    kBotControlStall,  // not a request of ours: stall the control pipe
};
// A class request on the control pipe (its 8 setup bytes).
BotControlVerdict BotControl(BotBridge* bridge, const uint8_t setup[8], uint8_t* reply);
