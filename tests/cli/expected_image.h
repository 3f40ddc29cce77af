// SPDX-License-Identifier: MIT
// What a converted image must hold, worked out independently of fwcore:
// the loaded bytes with the check-block sums, the mirror and the image sum
// stamped as the drive expects them, and the three lines that report them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

inline uint16_t WordXor(const std::string& image, uint32_t first, uint32_t last) {
    uint16_t x = 0;
    for (uint32_t at = first; at <= last; at += 2)
        x ^= static_cast<uint16_t>(static_cast<uint8_t>(image[at]) |
                                   static_cast<uint8_t>(image[at + 1]) << 8);
    return x;
}

// Stamps image (0x21000 bytes as loaded) and returns the "sum:" lines.
inline std::string StampExpected(std::string& image) {
    std::string lines;
    auto stamp = [&](uint32_t at, uint32_t first, uint32_t last) {
        uint16_t x = WordXor(image, first, last);
        image[at] = static_cast<char>(x & 0xFF);
        image[at + 1] = static_cast<char>(x >> 8);
        char line[40];
        std::snprintf(line, sizeof line, "sum:%02X%02X(%X-%X)\n", x & 0xFF, x >> 8,
                      static_cast<unsigned>(first), static_cast<unsigned>(last));
        lines += line;
    };
    stamp(0xBFE, 0x800, 0xBFD);
    stamp(0xFFE, 0xC00, 0xFFD);
    image.replace(0x1F800, 0x800, image.substr(0x800, 0x800));
    stamp(0x1000, 0x1010, 0x1FFFF);
    return lines;
}
