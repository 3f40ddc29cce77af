// SPDX-License-Identifier: MIT
// UTF-8 as the file names of the command line and the strings of the JSON
// documents take it.
#pragma once
#include <cstddef>
#include <cstdint>

// The length of the UTF-8 sequence at p, which ends before end, with its
// code point in *code; 0 when none begins there (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
inline size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, uint32_t* code) {
    static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    size_t n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3
                             : (*p & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || static_cast<size_t>(end - p) < n) return 0;
    uint32_t c = n == 1 ? *p : *p & (0x7Fu >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3Fu);
    }
    if (c < kLeast[n - 1] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}
