// SPDX-License-Identifier: MIT
// A small ATAPI host of the tests' own, for driving the simulated drive
// through its machine's ports: the register sequence of one packet
// command by polling, every DRQ block in the direction the drive asks, every
// wait bounded by virtual time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

namespace simhost {

// The machine the host's sequences act on from now on (the test's
// simulated machine; null: none).
void Use(const Machine* machine);
// Its ports and keyboard, as the host sees them.
uint8_t PortRead8(uint16_t port);
uint16_t PortRead16(uint16_t port);
void PortWrite8(uint16_t port, uint8_t value);
void PortWrite16(uint16_t port, uint16_t value);
int KeyWaiting();
int ReadKeyNoEcho();

constexpr uint16_t kBase = 0x170;
constexpr uint64_t kSecond = 1000000;  // microseconds of the virtual clock

using Bytes = std::vector<uint8_t>;

// The channel's clock, microseconds.
uint64_t Now();
// Polls Status until status & mask == want or micros pass; the last status.
uint8_t WaitStatus(uint8_t mask, uint8_t want, uint64_t micros);

struct Exchange {
    bool asked = false;           // the drive asked for the packet
    uint8_t packetReason = 0;     // Interrupt Reason when it asked
    uint8_t status = 0;           // the status the command ended with (or hung at)
    Bytes in;                     // bytes of the data-in blocks
    uint32_t out = 0;             // bytes moved in data-out blocks
    std::vector<uint32_t> blocks; // Byte Count of every DRQ block
    std::vector<uint8_t> reasons; // Interrupt Reason of every DRQ block
};

// One packet command.  Data-out blocks take their bytes from out (zeros
// beyond it); waits for BSY give up after waitMicros.
Exchange Packet(const Bytes& packet, const Bytes& out = {}, uint16_t limit = 2352,
           uint8_t select = 0xA0, uint64_t waitMicros = 300 * kSecond);

// Packets of the drive's commands.
Bytes Inquiry(uint8_t allocation = 36);
Bytes RequestSense(uint8_t allocation = 0xFF);
Bytes ProgramChange();
Bytes WriteMicrocode(uint32_t address, uint32_t chunk);
Bytes ReadMicrocode(uint32_t address, uint32_t chunk);
Bytes Synchronize();
// The 48-byte block header followed by chunk bytes.
Bytes Block(uint32_t address, const Bytes& chunk, const std::string& vendor = "OPXMEDIA",
            const std::string& product = "DVD-ROM OPX4DISC", const std::string& revision = "1.10");
// A chunk of n bytes that differs from chunks at other addresses.
Bytes Pattern(uint32_t address, uint32_t n);

struct Sense {
    uint8_t key, asc, ascq;
};
Sense RequestSenseNow();

// Upper-case hex of the bytes, no blanks.
std::string Hex(const Bytes& bytes);

}  // namespace simhost
