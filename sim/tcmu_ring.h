// SPDX-License-Identifier: MIT
// The command ring that the kernel's TCM-User backstore shares with
// fwsim --serve (layout in linux/target_core_user.h).
//
// The shared area holds the mailbox, the command ring and the data area.
// The kernel queues an entry at cmd_head for every command (a PAD entry
// first where the command would not fit before the ring's end, a TMR entry
// when it aborts commands) and wakes us; we answer by writing completions
// into the entries at cmd_tail, in ring order, and moving cmd_tail on.  A
// completion names its command by id, so the answer to a later command may
// go into the entry of an earlier one that is still in hand (a hung one):
// each entry is copied out when it is read, and its place in the ring then
// serves only as a completion slot.
//
// Nothing read from the area is trusted: every length and offset is checked
// against the area before it is used, and read once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SimRing {
    uint8_t* area;        // the mapping: mailbox, command ring, data area
    size_t size;          // its length
    uint32_t ringOffset;  // where the command ring starts (cmdr_off)
    uint32_t ringSize;    // its length (cmdr_size)
    uint32_t readAt;      // ring offset of the next entry to read
    uint32_t tail;        // ring offset of the next completion slot (cmd_tail)
    bool readLength;      // the kernel takes a data-in length (CAP_READ_LEN)
};

enum SimRingEntryKind : uint8_t {
    kRingEmpty,           // nothing more queued
    kRingCommand,         // a SCSI command: id, cdb, data
    kRingBadCommand,      // a command whose entry is malformed: answer with an error
    kRingUnknownOp,       // an entry of a kind we do not know: answer "unknown op"
    kRingTaskManagement,  // the kernel aborted commands (ids): no answer
    kRingBroken,          // the ring cannot be read further (problem says why)
};

struct SimRingSegment {
    uint64_t offset;      // in the area, within the data area
    uint64_t length;
};

enum : uint32_t { kSimRingMaxCdb = 16, kSimRingMaxData = 16u << 20 };

struct SimRingEntry {
    SimRingEntryKind kind;
    uint32_t at;                          // ring offset of the entry
    uint16_t id;                          // command id
    uint8_t cdb[kSimRingMaxCdb];          // the command block, zero-padded
    uint32_t cdbLength;
    std::vector<SimRingSegment> data;     // the command's data buffer, in order
    uint32_t dataLength;                  // its whole length
    uint8_t tmrType;                      // TCMU_TMR_*
    std::vector<uint16_t> aborted;        // the commands a TMR entry names
    const char* problem;                  // what is wrong with a bad entry
};

// Takes the area as the kernel set it up; null when it is usable, else what
// is wrong with it.
const char* SimRingAttach(SimRing* ring, uint8_t* area, size_t size);

// The next entry the kernel has queued (PAD entries are skipped).
void SimRingNext(SimRing* ring, SimRingEntry* entry);

// The bytes of a command's data buffer (its data-out), in order.
void SimRingGather(const SimRing* ring, const SimRingEntry* entry, std::vector<uint8_t>* out);
// Data-in into a command's buffer, as far as it holds; the bytes placed.
uint32_t SimRingScatter(SimRing* ring, const SimRingEntry* entry, const uint8_t* data,
                        uint32_t length);

struct SimRingCompletion {
    uint16_t id;
    uint8_t scsiStatus;
    bool unknownOp;          // the entry was of a kind we do not know
    bool withReadLength;     // readLength is the data-in length
    uint32_t readLength;
    const uint8_t* sense;    // with CHECK CONDITION, or null
    uint32_t senseLength;
};
// Writes a completion into the next slot and moves cmd_tail past it.  0
// done; 1 when no entry read so far is left to hold it.  The caller then
// wakes the kernel (a 4-byte write to the UIO device).
int SimRingComplete(SimRing* ring, const SimRingCompletion* completion);
