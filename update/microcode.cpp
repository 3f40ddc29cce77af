// SPDX-License-Identifier: MIT
// The drive's four vendor microcode commands: download mode, write and
// read back in chunks of 1,024 bytes behind the block header, commit.
#include "update/microcode.h"

#include <cstring>

#include "atapi/packet.h"
#include "atapi/run.h"
#include "image/header.h"
#include "platform/platform.h"

const char kVendorId[9] = "OPXMEDIA";

namespace {

enum : uint8_t {
    kOpProgramChange = 0xFB,
    kOpWriteMicrocode = 0xEA,
    kOpReadMicrocode = 0xE8,
    kOpSynchronizeMicrocode = 0xF5,
};
enum : uint32_t {
    kCommandTimeout = 1000,  // 10 s
    kSyncTimeout = 18000,    // 3 minutes
};

// The three microcode packets that carry a logical unit and a control byte.
void StartPacket(uint8_t* packet, uint8_t opcode, uint8_t lun, uint8_t controlByte) {
    std::memset(packet, 0, kPacketSize);
    packet[0] = opcode;
    packet[1] = static_cast<uint8_t>(lun << 5);
    packet[11] = controlByte;
}

// Packet bytes 3-8 of one Write or Read chunk: 24-bit address, then the
// chunk plus its block header as the transfer length.
void SetChunk(uint8_t* packet, uint32_t address, uint32_t chunk) {
    packet[3] = static_cast<uint8_t>(address >> 16);
    packet[4] = static_cast<uint8_t>(address >> 8);
    packet[5] = static_cast<uint8_t>(address);
    packet[6] = 0;
    packet[7] = static_cast<uint8_t>((chunk + kBlockHeaderSize) >> 8);
    packet[8] = static_cast<uint8_t>(chunk + kBlockHeaderSize);
}

// A packet command that is done with the data phase wanted.
bool DoneWith(PacketResult r, DataPhase phase) {
    return r.result == Result::kDone && r.phase == phase;
}

// The word that ends a command's line; nothing after a user break, which
// ExecutePacket reports or the clock noted.
Result Outcome(const Drive* drive, PacketResult r, bool ok) {
    if (r.result == Result::kBreak || drive->run->userBreak) return Result::kBreak;
    Print(ok ? "success\n" : "Error\n");
    return ok ? Result::kDone : Result::kFailed;
}

// A clock reading that starts or ends a command's time; false after a user
// break.
bool ReadCommandTicks(Drive* drive, uint32_t* ticks) {
    *ticks = ReadTicks(drive->run);
    return !LookForKey(drive->run);
}

// The time since t0, also into *elapsed when given; false, with nothing
// printed, after a user break.
bool PrintElapsedSince(Drive* drive, uint32_t t0, uint32_t* elapsed = nullptr) {
    uint32_t t1;
    if (!ReadCommandTicks(drive, &t1)) return false;
    const uint32_t ticks = ElapsedTicks(t0, t1);
    PrintElapsedTime(ticks);
    if (elapsed != nullptr) *elapsed = ticks;
    return true;
}

// Where the time of a step goes, or null.
uint32_t* TimeOf(const UpdateParameters* parameters, UpdateStep step) {
    return parameters->elapsed != nullptr ? &parameters->elapsed[static_cast<int>(step)] : nullptr;
}

// A command timed from t0: its packets, its time (also into *elapsed when
// given) and its word.
Result Timed(Drive* drive, uint32_t t0, PacketResult r, DataPhase done, uint32_t* elapsed) {
    if (r.result == Result::kBreak || !PrintElapsedSince(drive, t0, elapsed)) return Result::kBreak;
    return Outcome(drive, r, DoneWith(r, done) || drive->run->mode == RunMode::kDryRun);
}

// The block header in front of a Write Microcode chunk: the chunk's address
// and length after the 32 bytes of the header file.
void StampBlockHeader(uint8_t* header, const uint8_t* packet, uint32_t chunk) {
    header[kHeaderAddressTop] = 0;
    header[kHeaderAddress] = packet[3];
    header[kHeaderAddress + 1] = packet[4];
    header[kHeaderAddress + 2] = packet[5];
    header[kHeaderLengthTop] = 0;
    header[kHeaderLengthTop + 1] = 0;
    header[kHeaderLength] = static_cast<uint8_t>(chunk >> 8);
    header[kHeaderLength + 1] = static_cast<uint8_t>(chunk);
}

// Write or Read Microcode over the image from the start offset to its end,
// one packet per chunk of 1,024 bytes, until a chunk fails.  Write sends
// the block header and the chunk; Read takes the drive's header and the
// chunk.  Returns what ExecutePacket said of the last packet (kFailed when
// there was none).
PacketResult RunChunks(Drive* drive, uint8_t opcode, DataBuffer* transfer, DataBuffer* image,
                       const UpdateParameters* parameters) {
    const bool write = opcode == kOpWriteMicrocode;
    const DataPhase done = write ? DataPhase::kOut : DataPhase::kIn;
    uint8_t packet[kPacketSize];
    StartPacket(packet, opcode, parameters->lun, parameters->controlByte);
    uint32_t address = parameters->startOffset;
    uint32_t remaining = image->capacity - address;
    PacketResult r = {Result::kFailed, DataPhase::kNone, 0};
    // "writing 61/128" on a terminal's standard error while it takes long
    const uint32_t chunks = (remaining + kMicrocodeChunkSize - 1) / kMicrocodeChunkSize;
    uint32_t sent = 0;
    StatusBegin(write ? "writing %u/%u" : "reading %u/%u", chunks);
    while (remaining > 0) {
        uint32_t chunk = remaining <= kMicrocodeChunkSize ? remaining : kMicrocodeChunkSize;
        SetChunk(packet, address, chunk);
        if (write) {
            StampBlockHeader(transfer->data, packet, chunk);
            transfer->length = chunk + kBlockHeaderSize;
            std::memcpy(transfer->data + kBlockHeaderSize, image->data + address, chunk);
            r = ExecutePacket(drive, kCommandTimeout, packet, transfer, nullptr);
        } else {
            transfer->length = 0;
            r = ExecutePacket(drive, kCommandTimeout, packet, nullptr, transfer);
        }
        if (!DoneWith(r, done)) break;
        if (!write) {
            // The first 48 bytes of the reply are the drive's; the chunk follows.
            std::memcpy(image->data + address, transfer->data + kBlockHeaderSize, chunk);
            image->length += transfer->length - kBlockHeaderSize;
        }
        address += chunk;
        remaining -= chunk;
        StatusCount(++sent);
    }
    StatusEnd();
    return r;
}


}  // namespace

void PrintElapsedTime(uint32_t ticks) {
    Print("%lu.%02lus ", static_cast<unsigned long>(ticks / 100),
          static_cast<unsigned long>(ticks % 100));
}

Result ProgramChangeCommand(Drive* drive, const UpdateParameters*) {
    Print("ProgramChangeCommand ");
    uint8_t vendor[8];
    std::memcpy(vendor, kVendorId, sizeof vendor);
    DataBuffer vendorBuffer = {sizeof vendor, sizeof vendor, vendor};
    uint8_t packet[kPacketSize] = {};
    packet[0] = kOpProgramChange;
    packet[8] = sizeof vendor;
    PacketResult r = ExecutePacket(drive, kCommandTimeout, packet, &vendorBuffer, nullptr);
    return Outcome(drive, r, DoneWith(r, DataPhase::kOut) || drive->run->mode == RunMode::kDryRun);
}

Result WriteMicrocodeCommand(Drive* drive, DataBuffer* transfer, DataBuffer* image,
                             const UpdateParameters* parameters) {
    Print("WriteMicrocodeCommand ");
    uint32_t t0;
    if (!ReadCommandTicks(drive, &t0)) return Result::kBreak;
    PacketResult r = RunChunks(drive, kOpWriteMicrocode, transfer, image, parameters);
    return Timed(drive, t0, r, DataPhase::kOut, TimeOf(parameters, UpdateStep::kWrite));
}

Result ReadMicrocodeCommand(Drive* drive, DataBuffer* transfer, DataBuffer* readBack,
                            const UpdateParameters* parameters) {
    Print("ReadMicrocodeCommand ");
    readBack->length = 0;
    uint32_t t0;
    if (!ReadCommandTicks(drive, &t0)) return Result::kBreak;
    PacketResult r = RunChunks(drive, kOpReadMicrocode, transfer, readBack, parameters);
    return Timed(drive, t0, r, DataPhase::kIn, TimeOf(parameters, UpdateStep::kRead));
}

Result SynchronizeMicrocodeCommand(Drive* drive, const UpdateParameters* parameters) {
    Print("SynchronizeMicrocodeCommand ");
    uint8_t packet[kPacketSize];
    StartPacket(packet, kOpSynchronizeMicrocode, parameters->lun, parameters->controlByte);
    packet[4] = 0x10;
    if (parameters->syncMode == 0) {
        packet[7] = 0x02;
    } else {
        packet[7] = 0x01;
        packet[8] = 0x80;
    }
    uint32_t t0;
    if (!ReadCommandTicks(drive, &t0)) return Result::kBreak;
    StatusBegin("committing the new firmware: do not power off or unplug the drive (%u s; the "
                "drive may take up to 180 s)\n"
                "committing the new firmware: do not power off or unplug the drive (%u s; up to "
                "180 s)\n"
                "committing: do not power off or unplug the drive (%u s; up to 180 s)\n"
                "committing: don't power off (%u/180 s)",
                0);
    // A signal held before the commit starts ends the run here; one that
    // comes while the drive commits waits for its end.
    drive->run->committing = true;
    PacketResult r = ExecutePacket(drive, kSyncTimeout, packet, nullptr, nullptr);
    drive->run->committing = false;
    StatusEnd();
    uint32_t elapsed = 0;
    if (r.result == Result::kBreak || !PrintElapsedSince(drive, t0, &elapsed)) return Result::kBreak;
    if (uint32_t* slot = TimeOf(parameters, UpdateStep::kSynchronize)) *slot = elapsed;
    // A failure with no word from the drive after the whole limit: it may
    // still be committing.
    if (r.result == Result::kFailed && !drive->run->sensed && elapsed >= kSyncTimeout &&
        parameters->reached != nullptr)
        *parameters->reached = UpdateStep::kSynchronizeTimedOut;
    return Outcome(drive, r, DoneWith(r, DataPhase::kNone));
}
