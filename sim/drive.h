// SPDX-License-Identifier: MIT
// The simulated drive: an ATAPI DVD drive with a flash memory for its
// firmware, on a simulated IDE channel, modelled at the level of its
// task-file registers.  The host reaches it only through the port, clock and
// keyboard functions of platform/platform.h (sim/sim_platform.cpp).
//
// Everything here is the drive's side of the protocol and is written on its
// own: none of it is shared with the host's transport, so that a mistake on
// one side shows up as a failure instead of being mirrored on the other.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

// ---- register values, as the drive shows them ------------------------------
// Status bits: BSY 0x80, DRDY 0x40, DSC 0x10, DRQ 0x08, ERR 0x01.
enum : uint8_t {
    kSimStatusGood = 0x50,   // DRDY | DSC: command done
    kSimStatusCheck = 0x51,  // DRDY | DSC | ERR: check condition
    kSimStatusDrq = 0x58,    // DRDY | DSC | DRQ: a packet or data block wanted
    kSimStatusBusy = 0x80,   // BSY; no other bit is valid while it is set
    kSimFloating = 0xFF,     // an empty position or channel
};
enum : uint8_t { kSimReasonCoD = 0x01, kSimReasonIo = 0x02 };  // Interrupt Reason
enum : uint8_t { kSimErrorAbort = 0x04 };                      // Error: ABRT
enum : uint8_t { kSimAtaPacket = 0xA0 };                       // the one ATA command taken
enum : uint8_t { kSimSelectDev = 0x10 };                       // Device register: slave

// Offsets of the registers from the channel's base port.
enum : uint16_t {
    kSimRegData = 0, kSimRegError = 1, kSimRegReason = 2, kSimRegSector = 3,
    kSimRegCountLow = 4, kSimRegCountHigh = 5, kSimRegDevice = 6, kSimRegStatus = 7,
    kSimRegAltStatus = 0x206,
};

// ---- the drive's memory and identification ----------------------------------
enum : uint32_t {
    kSimFlashSize = 0x21000,
    kSimHeaderSize = 48,       // block header in front of every microcode chunk
    kSimMaxChunk = 1024,       // the largest chunk the drive buffers at once
    kSimPacketSize = 12,
    kSimInquirySize = 36,
    kSimSenseSize = 18,
    kSimMaxReply = 0x100000,   // bound of a faulted data phase (long=, ask=)
};

struct SimIdentity {
    char vendor[8];     // INQUIRY bytes 8-15, blank-padded, no terminator
    char product[16];   // bytes 16-31
    char revision[4];   // bytes 32-35
};

// ---- injected faults ----------------------------------------------------------
enum SimFaultKind : uint8_t {
    kFaultCheck,   // CHECK with the given sense, the command not executed
    kFaultHang,    // BSY for ever: right after the packet, or once value bytes moved
    kFaultNoDrq,   // the PACKET command is never answered with DRQ
    kFaultStatus,  // the command ends at once with the given status
    kFaultShort,   // data-in reply of value bytes (shorter than normal)
    kFaultLong,    // data-in reply of value bytes (longer than normal)
    kFaultAsk,     // data-out request of value bytes
};

// Fault classes: the opcode table's fault names plus "any" (every packet).
enum : uint8_t { kSimClassAny = 0xFF };

struct SimFault {
    uint8_t commandClass;  // index into the opcode table, or kSimClassAny
    uint32_t nth;          // which packet of that class, from 1; 0 = every one
    SimFaultKind kind;
    uint32_t value;        // bytes for hang/short/long/ask, status for status
    uint8_t senseKey, asc, ascq;
};

// ---- the opcode table ----------------------------------------------------------
enum SimDirection : uint8_t { kSimNoData, kSimDataIn, kSimDataOut };

struct SimDrive;
struct SimCommand {
    uint8_t opcode;
    const char* name;        // its CMD in --fault (null: only "any" reaches it)
    SimDirection direction;
    // Runs once the packet is taken: starts a data phase, goes busy or ends.
    void (*start)(SimDrive* drive);
    // Data-out commands: runs once the data are taken (moved bytes in data).
    void (*take)(SimDrive* drive);
};
// The commands the drive knows; every other opcode gets 05/20/00.
extern const SimCommand kSimCommands[];
extern const uint8_t kSimCommandCount;
// The fault names as fwsim lists them: "pc, write, ... or any".
const char* SimFaultClassNames();
// Index of the command whose fault name is name, or -1.
int SimFindCommandClass(const char* name);

// ---- one drive -------------------------------------------------------------------
enum SimPhase : uint8_t {
    kPhaseIdle,     // no command: the last status shows
    kPhasePacket,   // DRQ for the 12 packet bytes (CoD)
    kPhaseBusy,     // BSY until busyUntil, then the pending step
    kPhaseBlock,    // DRQ for one data block (zero bytes: a one-off empty block)
    kPhaseHung,     // BSY for ever
};
enum SimStep : uint8_t { kStepExecute, kStepNextBlock, kStepFinish, kStepCommit };

struct SimDrive {
    uint64_t now;               // the channel's clock at the access in hand

    // set up before the run
    SimIdentity identity;
    uint8_t key[8];             // the data Program Change must carry
    uint32_t blockLimit;        // largest DRQ block offered; 0: as the host allows
    bool emptyBlockFirst;       // every data phase opens with one empty block
    uint64_t syncMicros;        // busy time of Synchronize Microcode
    std::vector<SimFault> faults;
    std::vector<uint32_t> corrupt;  // image offsets the read-back inverts
    const char* flashPath;      // null: the flash lives in memory
    OutputFile* trace;          // null: no trace

    // task-file registers
    uint8_t status, error, features, reason, sector, countLow, countHigh, device;

    // the command in hand
    SimPhase phase;
    SimStep step;
    uint64_t busyUntil;
    uint64_t busyMicros;        // every busy time so far: the drive's own time
    uint8_t packet[kSimPacketSize];
    uint32_t packetFill;
    int commandIndex;           // into kSimCommands, -1 unknown
    const SimFault* fault;      // the fault that hit this command, or null
    uint16_t hostLimit;         // Byte Count as the host left it at PACKET
    bool traced;                // the command's trace line is written
    bool anyPhase;              // a data phase was offered
    SimDirection phaseDirection;
    std::vector<uint8_t> data;  // the phase's bytes (reply, or what was taken)
    uint32_t moved;             // bytes moved so far in the phase
    uint32_t blockLeft;         // bytes left in the current block
    bool emptyBlockPending;     // --block 0: the phase opens with an empty block
    bool emptyBlockCounted;     // the host read Byte Count of the empty block

    // the command level (SimCommandStart): data move in one piece
    bool commandLevel;
    const uint8_t* hostOut;     // the host's data-out bytes of the command in hand
    uint32_t hostOutLength;

    // sense of the last command
    uint8_t senseKey, asc, ascq;
    // a reset (power on, or the one after a commit) not yet reported: the
    // next command but INQUIRY and REQUEST SENSE ends with 06/29/00
    bool unitAttention;
    // a disc is in the drive: TEST UNIT READY answers GOOD, else 02/3A/00
    bool disc;

    // packets counted for faults: per class, and PACKET commands (any)
    uint32_t classCount[16];
    uint32_t anyCount;

    // firmware
    std::vector<uint8_t> flash;    // committed
    std::vector<uint8_t> staging;  // what Write Microcode has stored
    bool downloadMode;
    bool headerTaken;              // a Write Microcode header in this download
    uint8_t lastHeader[kSimHeaderSize];
};

// A drive in its power-on state with the defaults: flash all 0xFF, no fault,
// blocks as large as the host allows, 20 s of Synchronize, in memory.
void SimDriveInit(SimDrive* drive, const SimIdentity* identity, const char key[8]);

// Brings the drive to the channel's clock (now, microseconds): busy time that
// has run out ends.  The channel runs it before every access.
void SimDriveAdvance(SimDrive* drive, uint64_t now);
// One register of the drive as the channel hands it on: reg is a kSimReg*
// offset other than the Data register.  Writes to the Command register come
// only to the selected drive.
uint8_t SimDriveRead8(SimDrive* drive, uint16_t reg);
void SimDriveWrite8(SimDrive* drive, uint16_t reg, uint8_t value);
// One 16-bit access of the Data register; outside a DRQ block it is ignored
// (a read gives 0xFFFF).
uint16_t SimDriveReadData(SimDrive* drive);
void SimDriveWriteData(SimDrive* drive, uint16_t value);
// True while BSY or DRQ is set: task-file writes are not taken then.
bool SimDriveBusy(const SimDrive* drive);
// The end of the run: the trace line of a command still in hand.
void SimDriveClose(SimDrive* drive);

// Fixed-format sense data of the last command: 70h, key, additional length
// 10, ASC and ASCQ in bytes 12-13.
void SimDriveSense(const SimDrive* drive, uint8_t sense[kSimSenseSize]);

// ---- the command level -------------------------------------------------------------
// The same drive without its registers: the host hands it a whole command
// block with its data-out bytes and takes back status, data-in and sense, as
// a SCSI transport does.  The commands, their checks, the flash, the faults
// and the trace are the very ones of the register level; only the data
// phase moves in one piece, and the time is the caller's (microseconds, any
// base; busy time such as Synchronize's runs out in it).

// The command is started at now; dataOut (dataOutLength bytes) must stay
// valid until it is done.  A command block longer than the drive's 12-byte
// packet is cut to it.
void SimCommandStart(SimDrive* drive, uint64_t now, const uint8_t* cdb, uint32_t cdbLength,
                     const uint8_t* dataOut, uint32_t dataOutLength);
enum SimCommandState : uint8_t {
    kCommandDone,   // ended: SimCommandReply has its outcome
    kCommandBusy,   // working until *wakeAt (Synchronize)
    kCommandHung,   // will never end (a hang fault): only the host can give it up
};
// Lets the drive's time run to now; what the command in hand does then.
SimCommandState SimCommandRun(SimDrive* drive, uint64_t now, uint64_t* wakeAt);

// SCSI status bytes of a command-level reply.
enum : uint8_t { kSimScsiGood = 0x00, kSimScsiCheck = 0x02, kSimScsiBusy = 0x08 };
struct SimReply {
    uint8_t scsiStatus;            // the drive's ending status: ERR is CHECK
                                   // CONDITION, BSY is BUSY, anything else GOOD
    const uint8_t* data;           // data-in (valid until the next command), or null
    uint32_t length;
    uint8_t sense[kSimSenseSize];  // with CHECK CONDITION
    SimDirection direction;        // the data phase the drive began, kSimNoData for none
    uint32_t wanted;               // the bytes that phase offered (in) or asked for (out)
    uint32_t taken;                // data-out bytes the drive took
};
// The outcome of the command that is done.
void SimCommandReply(const SimDrive* drive, SimReply* reply);
// The host gave the command in hand up (its time-out ended it): the drive
// drops it unfinished, writes its trace line and is free for the next one.
void SimCommandAbandon(SimDrive* drive);

// ---- the IDE channel and the machine's clock ------------------------------------------
struct SimChannel {
    uint16_t base;
    SimDrive* position[2];  // master, slave; null: nothing there
    uint8_t selected;       // 0 master, 1 slave (Device register bit 4)
    uint64_t now;           // microseconds since the midnight before the start
    bool lastWasStatus;     // the previous access read Status: this one polls
    int32_t lastOffChannel; // the port the previous access read off the channel, or -1
};

// An empty channel at base, clock at startTicks hundredths past midnight.
void SimChannelInit(SimChannel* channel, uint16_t base, uint32_t startTicks);
uint8_t SimPortRead8(SimChannel* channel, uint16_t port);
uint16_t SimPortRead16(SimChannel* channel, uint16_t port);
void SimPortWrite8(SimChannel* channel, uint16_t port, uint8_t value);
void SimPortWrite16(SimChannel* channel, uint16_t port, uint16_t value);
// Time of day in hundredths of a second; wraps at midnight.
uint32_t SimTicksOfDay(const SimChannel* channel);
// The drive's clock in hundredths, run on past midnight: the steady clock
// of the simulated machine.
uint32_t SimSteadyTicks(const SimChannel* channel);

// Virtual time: one port access takes a microsecond, a Status read right
// after another (a poll) a millisecond, so that waits of minutes pass in a
// fraction of a real second, the same way in every run.  A poll finds the
// same time whatever answers it: the drive, an empty position (0xFF), or
// another channel, where a read right after a read of the same port polls.
enum : uint64_t { kSimAccessMicros = 1, kSimPollMicros = 1000, kSimMicrosPerTick = 10000 };

// ---- the flash file and the identification beside it (sim/flash.cpp) -------------
// "VENDOR,PRODUCT,REVISION": at most 8, 16 and 4 printable characters (the
// first two without commas), each blank-padded to its field.  0 taken, 1 not.
int SimParseIdentity(const char* text, SimIdentity* identity);
// The same line back, each field without its trailing blanks; out holds 32.
void SimFormatIdentity(const SimIdentity* identity, char* out, char separator = ',');
// The drive's flash from path, created filled with 0xFF when missing, and its
// identification from path.id when that exists.  0 done; 1 with a message.
int SimOpenFlash(SimDrive* drive, const char* path);
// The staging copy into the flash file and identity into path.id, each
// written to a temporary file first and renamed over the old one.  0 done;
// 1 with a message, and neither file changed.
int SimCommitFlashFile(const SimDrive* drive, const SimIdentity* identity);
