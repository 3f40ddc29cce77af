// SPDX-License-Identifier: MIT
// Sense texts on Windows, the same as libsgutils2 gives on Linux: the
// library's own words from a table made from it at build time
// (cmake/sense-table.cpp), and its three forms for the pairs it has no
// words for.
#include <scsi/sg_lib.h>

#include <cstdio>

#include "platform/sense_forms.h"

namespace {

struct AscText {
    unsigned char asc, ascq;
    const char* text;
};

#include "sense_table.inc"

const AscText* Find(int asc, int ascq) {
    size_t low = 0, high = sizeof kAscTexts / sizeof kAscTexts[0];
    const int wanted = asc << 8 | ascq;
    while (low < high) {
        size_t middle = (low + high) / 2;
        int at = kAscTexts[middle].asc << 8 | kAscTexts[middle].ascq;
        if (at == wanted) return &kAscTexts[middle];
        if (at < wanted) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

}  // namespace

char* sg_get_sense_key_str(int sense_key, int buff_len, char* buff) {
    if (buff == nullptr || buff_len <= 0) return buff;
    size_t size = static_cast<size_t>(buff_len);
    if (sense_key >= 0 && sense_key < 16)
        std::snprintf(buff, size, "%s", kSenseKeyTexts[sense_key]);
    else
        std::snprintf(buff, size, "invalid value: 0x%x", static_cast<unsigned>(sense_key));
    return buff;
}

char* sg_get_asc_ascq_str(int asc, int ascq, int buff_len, char* buff) {
    if (buff == nullptr || buff_len <= 0) return buff;
    size_t size = static_cast<size_t>(buff_len);
    asc &= 0xFF;
    ascq &= 0xFF;
    if (const AscText* known = Find(asc, ascq))
        std::snprintf(buff, size, "%s", known->text);
    else
        FormatUnnamedAsc(asc, ascq, buff, size);
    return buff;
}
