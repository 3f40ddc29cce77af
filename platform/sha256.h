// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4), for the sums of the inputs and of the image that
// users compare with the sums the files were published with.  The same
// code on every system the programs are built for.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256 {
    uint32_t state[8];
    uint64_t bytes;       // message bytes taken so far
    uint8_t block[64];    // the partial block
    uint32_t filled;      // bytes of block in use
};

enum : uint32_t { kSha256Bytes = 32, kSha256HexSize = 65 };

void Sha256Start(Sha256* sum);
void Sha256Add(Sha256* sum, const void* bytes, size_t size);
// The digest as 64 lower-case hex digits and a terminating zero.
void Sha256FinishHex(Sha256* sum, char* hex);
// The sum of size bytes at once.
void Sha256Hex(const void* bytes, size_t size, char* hex);
