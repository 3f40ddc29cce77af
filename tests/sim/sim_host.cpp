// SPDX-License-Identifier: MIT
#include "tests/sim/sim_host.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/platform.h"
#include "sim/sim_platform.h"

namespace simhost {

namespace {

// kStatus is read for the status and written with the command, as both live at one address. kCount
// is the low half of the byte count and kCount + 1 the high half.
constexpr uint16_t kData = kBase, kFeatures = kBase + 1, kReason = kBase + 2,
                   kCount = kBase + 4, kSelect = kBase + 6, kStatus = kBase + 7;

// Pads a command to the 12 bytes Packet sends; head may hold at most 12.
Bytes Twelve(std::initializer_list<uint8_t> head) {
    Bytes p(12, 0);
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

// Borrowed, not owned: the machine must outlive its use here, and Now dereferences the pointer, so
// Use comes first.
const Machine* used;

}  // namespace

void Use(const Machine* machine) { used = machine; }
uint8_t PortRead8(uint16_t port) { return MachineRead8(used, port); }
uint16_t PortRead16(uint16_t port) { return MachineRead16(used, port); }
void PortWrite8(uint16_t port, uint8_t value) { MachineWrite8(used, port, value); }
void PortWrite16(uint16_t port, uint16_t value) { MachineWrite16(used, port, value); }
int KeyWaiting() { return MachineKeyWaiting(used); }
int ReadKeyNoEcho() { return MachineReadKey(used); }

// The cast holds only for a machine whose context is a SimMachine. Reading the field makes no port
// access, so it does not move the clock.
uint64_t Now() { return static_cast<SimMachine*>(used->context)->channel.now; }

// Reads Status at least once, even with micros 0, and returns the last value on a match and on
// timeout alike, so callers test the bits again. The polls themselves advance the simulated clock
// that ends the wait.
uint8_t WaitStatus(uint8_t mask, uint8_t want, uint64_t micros) {
    uint64_t start = Now();
    uint8_t s = PortRead8(kStatus);
    while ((s & mask) != want && Now() - start < micros) s = PortRead8(kStatus);
    return s;
}

Exchange Packet(const Bytes& packet, const Bytes& out, uint16_t limit, uint8_t select,
           uint64_t waitMicros) {
    Exchange r;
    WaitStatus(0x88, 0x00, kSecond);
    PortWrite8(kFeatures, 0);
    PortWrite16(kCount, limit);
    PortWrite8(kSelect, select);
    PortWrite8(kStatus, 0xA0);
    // A floating bus reads 0xFF, which masks to 0x88 and not 0x08, so this wait runs out and the
    // exchange returns with asked still false.
    r.status = WaitStatus(0x88, 0x08, 10 * kSecond);
    if ((r.status & 0x88) != 0x08) return r;
    r.asked = true;
    r.packetReason = PortRead8(kReason);
    // Words go out low byte first: 0x12, 0x00 becomes 0x0012. The packet must hold at least 12
    // bytes.
    for (size_t i = 0; i < 12; i += 2) {
        PortWrite16(kData, static_cast<uint16_t>(packet[i] | packet[i + 1] << 8));
    }
    size_t pos = 0;
    for (int block = 0; block < 100000; ++block) {
        r.status = WaitStatus(0x80, 0x00, waitMicros);
        // 0x58 masks to 0x08 and another block follows; 0x50 gives 0 and 0x51 gives 1, which both
        // end the exchange.
        if ((r.status & 0x89) != 0x08) return r;  // BSY, done, or CHECK: over
        uint8_t reason = PortRead8(kReason);
        uint32_t count = PortRead8(kCount + 1) << 8;
        count |= PortRead8(kCount);
        r.blocks.push_back(count);
        r.reasons.push_back(reason);
        for (uint32_t done = 0; done < count; done += 2) {
            // An odd count still takes a full word for its last byte: 5 bytes move in three words,
            // and only 5 are counted.
            bool whole = count - done >= 2;
            if (reason & 0x02) {
                uint16_t w = PortRead16(kData);
                r.in.push_back(static_cast<uint8_t>(w));
                if (whole) r.in.push_back(static_cast<uint8_t>(w >> 8));
            } else {
                // Past the end of out, zeros are sent, so r.out tells how much the drive took, not
                // how much the caller supplied.
                uint16_t w = pos < out.size() ? out[pos] : 0;
                if (pos + 1 < out.size()) w = static_cast<uint16_t>(w | out[pos + 1] << 8);
                PortWrite16(kData, w);
                pos += whole ? 2 : 1;
                r.out += whole ? 2 : 1;
            }
        }
    }
    return r;
}

Bytes Inquiry(uint8_t allocation) { return Twelve({0x12, 0, 0, 0, allocation}); }
Bytes RequestSense(uint8_t allocation) { return Twelve({0x03, 0, 0, 0, allocation}); }
Bytes ProgramChange() { return Twelve({0xFB, 0, 0, 0, 0, 0, 0, 0, 8}); }

Bytes WriteMicrocode(uint32_t address, uint32_t chunk) {
    // The length covers the 48-byte header that Block puts before the chunk: 2048 gives 2096, sent
    // as 0x08, 0x30. Sixteen bits hold chunks up to 65487 bytes.
    uint32_t n = chunk + 48;
    return Twelve({0xEA, 0, 0, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address), 0, static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n)});
}

Bytes ReadMicrocode(uint32_t address, uint32_t chunk) {
    Bytes p = WriteMicrocode(address, chunk);
    p[0] = 0xE8;
    return p;
}

Bytes Synchronize() { return Twelve({0xF5, 0, 0, 0, 0x10, 0, 0, 0x02, 0}); }

Bytes Block(uint32_t address, const Bytes& chunk, const std::string& vendor,
            const std::string& product, const std::string& revision) {
    Bytes b(48 + chunk.size(), 0);
    // Shorter names stay padded with spaces. The fields start at 0, 8 and 24, and a longer string
    // would run into the next one.
    std::fill(b.begin(), b.begin() + 31, ' ');
    std::copy(vendor.begin(), vendor.end(), b.begin());
    std::copy(product.begin(), product.end(), b.begin() + 8);
    std::copy(revision.begin(), revision.end(), b.begin() + 24);
    b[31] = 0x1A;
    b[33] = static_cast<uint8_t>(address >> 16);
    b[34] = static_cast<uint8_t>(address >> 8);
    b[35] = static_cast<uint8_t>(address);
    // Here the length is the chunk alone, without the 48 bytes counted in the command.
    b[38] = static_cast<uint8_t>(chunk.size() >> 8);
    b[39] = static_cast<uint8_t>(chunk.size());
    std::copy(chunk.begin(), chunk.end(), b.begin() + 48);
    return b;
}

Bytes Pattern(uint32_t address, uint32_t n) {
    Bytes b(n);
    // The last term uses the block's start address, so blocks at 0 and 1024 begin with 0 and 1
    // instead of repeating each other.
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((address + i) * 7 + (address >> 10));
    return b;
}

Sense RequestSenseNow() {
    Exchange r = Packet(RequestSense());
    // Byte 13 is the last one needed; a shorter reply gives 0xEE three times, a key that the 4-bit
    // mask below cannot produce.
    if (r.in.size() < 14) return Sense{0xEE, 0xEE, 0xEE};
    return Sense{static_cast<uint8_t>(r.in[2] & 0x0F), r.in[12], r.in[13]};
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace simhost
