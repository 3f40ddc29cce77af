// SPDX-License-Identifier: MIT
// The transport against a real IDE/ATAPI register implementation: runs on
// the test machine against its CD-ROM drive (secondary master), through
// ExecutePacket exactly as fwopx and fwid use it.
//
//   atapi_selftest ISOFILE
//
// ISOFILE is the image the drive was given as its disc.  Prints one line per
// command with what came back; the expected transcript holds the values.
// Data read from the disc is compared here with ISOFILE.  Exit status 0 when
// every read matched the file, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <vector>

#include "atapi/internal.h"
#include "atapi/packet.h"
#include "atapi/ports.h"
#include "image/databuffer.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "tests/support/packet_code.h"

namespace {

enum : uint32_t { kTimeout = 1000, kSector = 2048 };

RunContext run = {RunMode::kNormal, false};
IdePortMap ports;
Drive drive = {};

int Execute(const uint8_t* packet, DataBuffer* dataOut, DataBuffer* dataIn) {
    return PacketCode(ExecutePacket(&drive, kTimeout, packet, dataOut, dataIn));
}

void PrintText(const uint8_t* bytes, uint32_t count) {
    Print("\"");
    for (uint32_t i = 0; i < count; ++i)
        Print("%c", (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? bytes[i] : '.');
    Print("\"");
}

// Standard INQUIRY data: device type and the three texts.
void Inquiry() {
    uint8_t packet[12] = {0x12, 0, 0, 0, 36};
    uint8_t storage[36];
    std::memset(storage, 0, sizeof storage);
    DataBuffer reply = {sizeof storage, 0, storage};
    int result = Execute(packet, nullptr, &reply);
    Print("inquiry: result %d length %u type %02X ", result, reply.length, storage[0] & 0x1F);
    PrintText(storage + 8, 8);
    Print(" ");
    PrintText(storage + 16, 16);
    Print(" ");
    PrintText(storage + 32, 4);
    Print("\n");
}

// A vendor opcode the drive does not know, with an 8-byte data-out buffer
// as Program Change sends it.
void UnknownOpcode() {
    uint8_t packet[12] = {0xFB, 0, 0, 0, 0, 0, 0, 0, 8};
    uint8_t vendor[8] = {'S', 'E', 'L', 'F', 'T', 'E', 'S', 'T'};
    DataBuffer out = {8, 8, vendor};
    int result = Execute(packet, &out, nullptr);
    Print("opcode FB: result %d\n", result);
}

// REQUEST SENSE once through the transport's own sense report, once through
// ExecutePacket into a buffer of our own.
void Sense() {
    RequestSense(&drive);
    Print("\n");
    uint8_t packet[12] = {0x03, 0, 0, 0, 0xFF};
    uint8_t storage[100];
    std::memset(storage, 0, sizeof storage);
    DataBuffer reply = {sizeof storage, 0, storage};
    int result = Execute(packet, nullptr, &reply);
    Print("request sense: result %d length %u key %02X asc %02X ascq %02X\n", result,
          reply.length, storage[2] & 0x0F, storage[12], storage[13]);
}

// READ(10) of count sectors from lba into a buffer of capacity bytes, and
// the bytes received compared with the same bytes of the image file.
int Read10(const std::vector<uint8_t>& iso, uint32_t lba, uint16_t count, uint32_t capacity) {
    uint8_t packet[12] = {0x28, 0,
                          static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba),
                          0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
    std::vector<uint8_t> storage(capacity, 0);
    DataBuffer reply = {capacity, 0, storage.data()};
    Print("read(10) lba %u count %u into %u bytes: ", lba, count, capacity);
    int result = Execute(packet, nullptr, &reply);
    Print(" result %d length %u ", result, reply.length);
    uint64_t offset = static_cast<uint64_t>(lba) * kSector;
    if (offset + reply.length > iso.size()) {
        Print("beyond the image file\n");
        return 1;
    }
    if (std::memcmp(storage.data(), iso.data() + offset, reply.length) != 0) {
        Print("differs from the image file\n");
        return 1;
    }
    Print("same as the image file\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        Print("usage: atapi_selftest ISOFILE\n");
        return 1;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        Print("can't open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> iso;
    uint8_t chunk[32768];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) iso.insert(iso.end(), chunk, chunk + n);
    std::fclose(file);

    run.machine = SystemMachine();
    SetPortBase(&ports, 0x170, 1);
    drive = IdeDrive(&ports, &run);
    Inquiry();
    UnknownOpcode();
    Sense();
    int failed = 0;
    // 32 sectors from the primary volume descriptor on: many DRQ blocks,
    // one dot for every 4096 bytes.
    failed |= Read10(iso, 16, 32, 32 * kSector);
    // More data than the buffer holds: the rest is read and dropped.
    failed |= Read10(iso, 16, 2, 1000);
    Print("selftest: %s\n", failed ? "FAILED" : "done");
    MachineExit(SystemMachine(), failed);
}
