// SPDX-License-Identifier: MIT
// The text libsgutils2 gives an additional sense code and qualifier it has
// no words for: one of three forms.  Shared by the table's maker
// (cmake/sense-table.cpp, which checks every pair against the library) and
// the Windows build's sense texts (platform/windows/windows_sense.cpp).
#pragma once
#include <cstddef>
#include <cstdio>

inline void FormatUnnamedAsc(int asc, int ascq, char* out, size_t size) {
    if (asc >= 0x80)
        std::snprintf(out, size, "vendor specific ASC=%02x, ASCQ=%02x (hex)", asc, ascq);
    else if (ascq >= 0x80)
        std::snprintf(out, size, "ASC=%02x, vendor specific qualification ASCQ=%02x (hex)", asc, ascq);
    else
        std::snprintf(out, size, "ASC=%02x, ASCQ=%02x (hex)", asc, ascq);
}
