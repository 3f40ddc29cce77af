// The drive's four vendor microcode commands: download mode, write and
// read back in chunks of 1,024 bytes behind the block header, commit.
#include "update/microcode.h"

#include <cstring>

#include "atapi/packet.h"
#include "atapi/ports.h"
#include "driver/settings.h"
#include "image/header.h"
#include "platform/platform.h"

const char kVendorId[9] = "OPXMEDIA";
int16_t printElapsed;

namespace {

enum : uint8_t {
    kOpProgramChange = 0xFB,
    kOpWriteMicrocode = 0xEA,
    kOpReadMicrocode = 0xE8,
    kOpSynchronizeMicrocode = 0xF5,
};
enum : uint32_t {
    kChunkSize = 1024,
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

uint16_t Outcome(bool ok) {
    Print(ok ? "success\n" : "Error\n");
    return ok ? 0 : 1;
}

void PrintElapsedSince(uint32_t t0) {
    uint32_t t1 = ReadTicks();
    if (printElapsed) PrintElapsedTime(ElapsedTicks(t0, t1));
}

}  // namespace

void PrintElapsedTime(uint32_t ticks) {
    Print("%lu.%02lus ", static_cast<unsigned long>(ticks / 100),
          static_cast<unsigned long>(ticks % 100));
}

uint16_t ProgramChangeCommand() {
    Print("ProgramChangeCommand ");
    uint8_t vendor[8];
    std::memcpy(vendor, kVendorId, sizeof vendor);
    DataBuffer vendorBuffer = {sizeof vendor, sizeof vendor, vendor};
    uint8_t packet[kPacketSize] = {};
    packet[0] = kOpProgramChange;
    packet[8] = sizeof vendor;
    int16_t r = ExecutePacket(kCommandTimeout, packet, &vendorBuffer, nullptr);
    return Outcome(r == 2 || RunMode == 2);
}

uint16_t WriteMicrocodeCommand(DataBuffer* transfer, DataBuffer* image, uint32_t address,
                               uint8_t lun, uint8_t controlByte) {
    Print("WriteMicrocodeCommand ");
    uint8_t packet[kPacketSize];
    StartPacket(packet, kOpWriteMicrocode, lun, controlByte);
    uint32_t t0 = ReadTicks();
    uint32_t remaining = image->capacity - address;
    int16_t r = -1;
    uint8_t* header = transfer->data;
    while (remaining > 0) {
        uint32_t chunk = remaining <= kChunkSize ? remaining : kChunkSize;
        SetChunk(packet, address, chunk);
        header[kHeaderAddressTop] = 0;
        header[kHeaderAddress] = packet[3];
        header[kHeaderAddress + 1] = packet[4];
        header[kHeaderAddress + 2] = packet[5];
        header[kHeaderLengthTop] = 0;
        header[kHeaderLengthTop + 1] = 0;
        header[kHeaderLength] = static_cast<uint8_t>(chunk >> 8);
        header[kHeaderLength + 1] = static_cast<uint8_t>(chunk);
        transfer->length = chunk + kBlockHeaderSize;
        std::memcpy(header + kBlockHeaderSize, image->data + address, chunk);
        r = ExecutePacket(kCommandTimeout, packet, transfer, nullptr);
        if (r != 2) break;
        address += chunk;
        remaining -= chunk;
    }
    PrintElapsedSince(t0);
    return Outcome(r == 2 || RunMode == 2);
}

uint16_t ReadMicrocodeCommand(DataBuffer* transfer, DataBuffer* readBack, uint32_t address,
                              uint8_t lun, uint8_t controlByte) {
    Print("ReadMicrocodeCommand ");
    uint8_t packet[kPacketSize];
    StartPacket(packet, kOpReadMicrocode, lun, controlByte);
    readBack->length = 0;
    uint32_t t0 = ReadTicks();
    uint32_t remaining = readBack->capacity - address;
    int16_t r = -1;
    while (remaining > 0) {
        uint32_t chunk = remaining <= kChunkSize ? remaining : kChunkSize;
        SetChunk(packet, address, chunk);
        transfer->length = 0;
        r = ExecutePacket(kCommandTimeout, packet, nullptr, transfer);
        if (r != 1) break;
        // The first 48 bytes of the reply are the drive's; the chunk follows.
        std::memcpy(readBack->data + address, transfer->data + kBlockHeaderSize, chunk);
        readBack->length += transfer->length - kBlockHeaderSize;
        address += chunk;
        remaining -= chunk;
    }
    PrintElapsedSince(t0);
    return Outcome(r == 1 || RunMode == 2);
}

uint16_t SynchronizeMicrocodeCommand(int16_t syncMode, uint8_t lun, uint8_t controlByte) {
    Print("SynchronizeMicrocodeCommand ");
    uint8_t packet[kPacketSize];
    StartPacket(packet, kOpSynchronizeMicrocode, lun, controlByte);
    packet[4] = 0x10;
    if (syncMode == 0) {
        packet[7] = 0x02;
    } else {
        packet[7] = 0x01;
        packet[8] = 0x80;
    }
    uint32_t t0 = ReadTicks();
    int16_t r = ExecutePacket(kSyncTimeout, packet, nullptr, nullptr);
    PrintElapsedSince(t0);
    return Outcome(r == 0);
}
