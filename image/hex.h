// SPDX-License-Identifier: MIT
// Hexadecimal digits, as the S-record reader, its report and the command
// line read them.
#pragma once
#include <cstdint>

// Value of one hexadecimal character, 0 for any other (bytes of 0x80 and
// more, passed as negative values, included).  constexpr: the S-record
// reader's table of the 256 byte values is made from it by the compiler.
constexpr uint8_t HexDigit(int c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - 0x30);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 0x37);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 0x57);
    return 0;
}

// HexDigit of every byte value, as the record reader looks them up.
struct HexTable {
    uint8_t value[256];
    constexpr HexTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = HexDigit(static_cast<signed char>(c));
    }
};
inline constexpr HexTable kHex;

// 16 * HexDigit(text[0]) + HexDigit(text[1]).
inline uint8_t HexByte(const char* text) {
    return static_cast<uint8_t>(kHex.value[static_cast<uint8_t>(text[0])] << 4 |
                                kHex.value[static_cast<uint8_t>(text[1])]);
}
