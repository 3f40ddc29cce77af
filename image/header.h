// SPDX-License-Identifier: MIT
// The four-line header file and the 48-byte block header built from it.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

// Layout of the block header at the front of the transfer buffer.
enum : uint32_t {
    kHeaderVendor = 0,     // 8 bytes, line 1
    kHeaderProduct = 8,    // 16 bytes, line 2
    kHeaderRevision = 24,  // 4 bytes, line 3
    kHeaderLine4 = 28,     // 3 bytes, line 4
    kHeaderEof = 31,       // 0x1A
    kHeaderAddressTop = 32,  // 0: the byte above the chunk address
    kHeaderAddress = 33,   // 24-bit chunk address, big-endian
    kHeaderLengthTop = 36,   // 0, 0: the two bytes above the chunk length
    kHeaderLength = 38,    // 16-bit chunk length, big-endian
    kBlockHeaderSize = 48,
};

struct HeaderReport;

// 0 success (length 48), 1 failure with its message.  transfer must hold at
// least the 48 bytes of the block; a long line is cut at its capacity.  A
// report, when given, learns each line as read (fwopx --check).
int ReadHeaderFile(const char* path, DataBuffer* transfer, HeaderReport* report = nullptr);
