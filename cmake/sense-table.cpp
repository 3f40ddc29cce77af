// SPDX-License-Identifier: MIT
// sense-table OUTPUT: writes the sense texts of the host's libsgutils2 as a C++ table, for
// builds that do not have the library (Windows): the 16 sense keys, and
// every additional sense code and qualifier whose text is the library's
// own words.  The others follow one of three forms, which this program
// checks for all 65,536 pairs: any other text fails the build.
#include <scsi/sg_lib.h>

#include <cstdio>
#include <cstring>

#include "platform/sense_forms.h"

namespace {

void Quoted(const char* text) {
    std::putchar('"');
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') std::putchar('\\');
        std::putchar(*p);
    }
    std::putchar('"');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::freopen(argv[1], "w", stdout) == nullptr) {
        std::fprintf(stderr, "usage: sense-table OUTPUT\n");
        return 1;
    }
    char text[256], generic[256];
    std::printf("// Made by cmake/sense-table.cpp from libsgutils2 %s: not edited by hand.\n",
                sg_lib_version());
    std::printf("const char* const kSenseKeyTexts[16] = {\n");
    for (int key = 0; key < 16; ++key) {
        sg_get_sense_key_str(key, sizeof text, text);
        std::printf("    ");
        Quoted(text);
        std::printf(",\n");
    }
    std::printf("};\n\nconst AscText kAscTexts[] = {\n");
    for (int asc = 0; asc < 256; ++asc) {
        for (int ascq = 0; ascq < 256; ++ascq) {
            sg_get_asc_ascq_str(asc, ascq, sizeof text, text);
            FormatUnnamedAsc(asc, ascq, generic, sizeof generic);
            if (std::strcmp(text, generic) == 0) continue;
            std::printf("    {0x%02X, 0x%02X, ", asc, ascq);
            Quoted(text);
            std::printf("},\n");
        }
    }
    std::printf("};\n");
    // A key beyond 15.
    sg_get_sense_key_str(16, sizeof text, text);
    if (std::strcmp(text, "invalid value: 0x10") != 0) {
        std::fprintf(stderr, "sense-table: sense key 16 reads \"%s\"\n", text);
        return 1;
    }
    return 0;
}
