// SPDX-License-Identifier: MIT
// The simulated drive's command set: what each opcode it knows does once
// its packet has arrived, and the table that names them for the register
// machine (sim/drive.cpp) and for fwsim's --fault.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/passthrough.h"
#include "sim/drive.h"
#include "sim/steps.h"

using namespace simsteps;

namespace {

// Ready with a disc in it; without one, as an empty drive answers: not
// ready, medium not present.
void TestUnitReady(SimDrive* d) {
    if (d->disc) EndGood(d);
    else EndCheck(d, kSenseNotReady, kAscNoMedium, 0);
}

void RequestSense(SimDrive* d) {
    uint8_t sense[kSimSenseSize];
    SimDriveSense(d, sense);
    d->senseKey = kSenseNone;  // read once, then gone
    d->asc = 0;
    d->ascq = 0;
    BeginDataIn(d, sense, std::min<uint32_t>(kSimSenseSize, d->packet[4]));
}

// The vital product data pages (EVPD set): the list of pages and the unit
// serial number, which marks the drive as fwsim's wherever a host reads it
// (the Linux kernel does when it attaches the drive, so that fwid and
// fwopx tell a rehearsal drive from a real one without asking it).
void VitalProductData(SimDrive* d) {
    uint8_t reply[4 + sizeof kSimulatedSerial] = {0x05, d->packet[2], 0x00};
    uint8_t size;
    if (d->packet[2] == 0x00) {
        reply[4] = 0x00;
        reply[5] = 0x80;
        size = 2;
    } else if (d->packet[2] == 0x80) {
        size = sizeof kSimulatedSerial - 1;
        std::memcpy(reply + 4, kSimulatedSerial, size);
    } else {
        EndCheck(d, kSenseIllegal, kAscInvalidCdbField, 0);
        return;
    }
    reply[3] = size;
    BeginDataIn(d, reply, std::min<uint32_t>(4u + size, Get16(d->packet + 3)));
}

void Inquiry(SimDrive* d) {
    if ((d->packet[1] & 0x01) != 0) {
        VitalProductData(d);
        return;
    }
    uint8_t reply[kSimInquirySize] = {};
    reply[0] = 0x05;  // CD/DVD device
    reply[1] = 0x80;  // removable medium
    reply[2] = 0x04;  // SPC-2: a host may ask for the pages above
    reply[3] = 0x21;  // ATAPI, response data format 1
    reply[4] = kSimInquirySize - 5;
    std::memcpy(reply + 8, d->identity.vendor, 8);
    std::memcpy(reply + 16, d->identity.product, 16);
    std::memcpy(reply + 32, d->identity.revision, 4);
    BeginDataIn(d, reply, std::min<uint32_t>(kSimInquirySize, Get16(d->packet + 3)));
}

// Program Change: 8 bytes of data, the vendor key, open download mode.
void ProgramChange(SimDrive* d) {
    if (Get16(d->packet + 7) != sizeof d->key) {
        EndCheck(d, kSenseIllegal, kAscInvalidCdbField, 0);
        return;
    }
    BeginDataOut(d, sizeof d->key);
}

void ProgramChangeTake(SimDrive* d) {
    if (d->moved < sizeof d->key || std::memcmp(d->data.data(), d->key, sizeof d->key) != 0) {
        EndCheck(d, kSenseIllegal, kAscInvalidParameter, 0);
        return;
    }
    d->downloadMode = true;
    d->staging = d->flash;  // a new download starts from the committed firmware
    d->headerTaken = false;
    EndGood(d);
}

// Write and Read Microcode: address in bytes 3-5, header + chunk in 7-8.
// 0 when the packet's chunk lies within the flash, else the command has ended.
int CheckChunk(SimDrive* d, uint32_t* address, uint32_t* chunk) {
    uint32_t length = Get16(d->packet + 7);
    *address = Get24(d->packet + 3);
    if (length < kSimHeaderSize || length - kSimHeaderSize > kSimMaxChunk) {
        EndCheck(d, kSenseIllegal, kAscInvalidCdbField, 0);
        return 1;
    }
    *chunk = length - kSimHeaderSize;
    if (*address + *chunk > kSimFlashSize) {
        EndCheck(d, kSenseIllegal, kAscOutOfRange, 0);
        return 1;
    }
    return 0;
}

void WriteMicrocode(SimDrive* d) {
    uint32_t address, chunk;
    if (!d->downloadMode) {
        EndCheck(d, kSenseIllegal, kAscSequenceError, 0);
        return;
    }
    if (CheckChunk(d, &address, &chunk) == 0) BeginDataOut(d, chunk + kSimHeaderSize);
}

// The header must name this chunk and this drive; only then is it stored.
// Bytes the host did not send (an ask= fault) fail the test or stay unstored.
void WriteMicrocodeTake(SimDrive* d) {
    uint32_t address = Get24(d->packet + 3);
    uint32_t chunk = Get16(d->packet + 7) - kSimHeaderSize;
    const uint8_t* h = d->data.data();
    if (d->moved < kSimHeaderSize || Get24(h + 33) != address || Get16(h + 38) != chunk ||
        std::memcmp(h, d->identity.vendor, 8) != 0 ||
        std::memcmp(h + 8, d->identity.product, 16) != 0) {
        EndCheck(d, kSenseIllegal, kAscInvalidParameter, 0);
        return;
    }
    uint32_t got = std::min(chunk, d->moved - kSimHeaderSize);
    std::memcpy(d->staging.data() + address, h + kSimHeaderSize, got);
    std::memcpy(d->lastHeader, h, kSimHeaderSize);
    d->headerTaken = true;
    EndGood(d);
}

// Read Microcode: a header in the layout of the one Write Microcode takes
// (identification, 0x1A, address, length), then the staged chunk.
void ReadMicrocode(SimDrive* d) {
    uint32_t address, chunk;
    if (CheckChunk(d, &address, &chunk) != 0) return;
    uint8_t reply[kSimHeaderSize + kSimMaxChunk] = {};
    std::memcpy(reply, d->identity.vendor, 8);
    std::memcpy(reply + 8, d->identity.product, 16);
    std::memcpy(reply + 24, d->identity.revision, 4);
    std::memset(reply + 28, ' ', 3);
    reply[31] = 0x1A;
    std::memcpy(reply + 33, d->packet + 3, 3);
    reply[38] = static_cast<uint8_t>(chunk >> 8);
    reply[39] = static_cast<uint8_t>(chunk);
    std::memcpy(reply + kSimHeaderSize, d->staging.data() + address, chunk);
    for (uint32_t offset : d->corrupt) {
        if (offset >= address && offset < address + chunk) {
            reply[kSimHeaderSize + offset - address] ^= 0xFF;
        }
    }
    BeginDataIn(d, reply, kSimHeaderSize + chunk);
}

// Synchronize Microcode: busy while the flash is written, then commit.
void SynchronizeMicrocode(SimDrive* d) {
    if (!d->downloadMode) {
        EndCheck(d, kSenseIllegal, kAscSequenceError, 0);
        return;
    }
    Busy(d, d->syncMicros, kStepCommit);
}

}  // namespace

void SimDriveSense(const SimDrive* d, uint8_t sense[kSimSenseSize]) {
    std::memset(sense, 0, kSimSenseSize);
    sense[0] = 0x70;  // current error, fixed format
    sense[2] = d->senseKey;
    sense[7] = kSimSenseSize - 8;
    sense[12] = d->asc;
    sense[13] = d->ascq;
}

// In the order fwsim names their faults.
const SimCommand kSimCommands[] = {
    {0xFB, "pc", kSimDataOut, ProgramChange, ProgramChangeTake},
    {0xEA, "write", kSimDataOut, WriteMicrocode, WriteMicrocodeTake},
    {0xE8, "read", kSimDataIn, ReadMicrocode, nullptr},
    {0xF5, "sync", kSimNoData, SynchronizeMicrocode, nullptr},
    {0x03, "sense", kSimDataIn, RequestSense, nullptr},
    {0x12, "inquiry", kSimDataIn, Inquiry, nullptr},
    {0x00, nullptr, kSimNoData, TestUnitReady, nullptr},
};
const uint8_t kSimCommandCount = sizeof kSimCommands / sizeof kSimCommands[0];

const char* SimFaultClassNames() {
    static char names[128];
    if (names[0] != '\0') return names;
    size_t at = 0;
    for (uint8_t i = 0; i < kSimCommandCount; ++i) {
        if (kSimCommands[i].name == nullptr) continue;
        at += static_cast<size_t>(std::snprintf(names + at, sizeof names - at, "%s, ",
                                                kSimCommands[i].name));
    }
    if (at >= 2) names[at - 2] = '\0';  // the last ", " goes
    std::snprintf(names + std::strlen(names), sizeof names - std::strlen(names), " or any");
    return names;
}

int SimFindCommandClass(const char* name) {
    for (uint8_t i = 0; i < kSimCommandCount; ++i) {
        if (kSimCommands[i].name && std::strcmp(kSimCommands[i].name, name) == 0) return i;
    }
    return -1;
}
