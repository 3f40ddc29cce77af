// SPDX-License-Identifier: MIT
// The command line of the test machine's single-command clients (sgio on
// Linux, passthrough.exe under Wine):
//
//   PROGRAM DEVICE CDB [out=HEX] [in=BYTES] [timeout=SECONDS]
//
// CDB and HEX are hex digits, no blanks.
#ifndef FWOPX_TESTS_QEMU_COMMAND_ARGS_H
#define FWOPX_TESTS_QEMU_COMMAND_ARGS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct CommandArgs {
    std::vector<unsigned char> cdb;
    std::vector<unsigned char> out;  // data-out
    std::vector<unsigned char> in;   // room for data-in, zeroed
    unsigned timeout = 10;           // seconds
};

inline bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end;
        unsigned long v = std::strtoul(pair, &end, 16);
        if (*end) return false;
        bytes->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// False, with a line saying why, when the arguments after DEVICE are wrong.
inline bool ParseCommandArgs(const char* program, int argc, char** argv, CommandArgs* args) {
    if (argc < 3 || !ParseHex(argv[2], &args->cdb) || args->cdb.empty() || args->cdb.size() > 16) {
        std::printf("usage: %s DEVICE CDB [out=HEX] [in=BYTES] [timeout=SECONDS]\n", program);
        return false;
    }
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.compare(0, 4, "out=") == 0 && ParseHex(a.substr(4), &args->out)) continue;
        if (a.compare(0, 3, "in=") == 0) {
            args->in.assign(std::strtoul(a.c_str() + 3, nullptr, 10), 0);
            continue;
        }
        if (a.compare(0, 8, "timeout=") == 0) {
            args->timeout = static_cast<unsigned>(std::strtoul(a.c_str() + 8, nullptr, 10));
            continue;
        }
        std::printf("%s: bad argument %s\n", program, argv[i]);
        return false;
    }
    return true;
}

// The data that came in, as "data HEX..." (at most 64 bytes shown).
inline void PrintData(const std::vector<unsigned char>& in, size_t n) {
    if (n > in.size()) n = in.size();
    std::printf("data");
    for (size_t i = 0; i < n && i < 64; ++i) std::printf(" %02X", in[i]);
    std::printf("%s\n", n > 64 ? " ..." : "");
}

#endif
