#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fwopx_version.h"
#include "platform/platform.h"

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void PrintAdvice(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void PrintVersion(const char* program) {
    Print("%s %s (build %s)\n", program, FWOPX_VERSION, FWOPX_BUILD);
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

ShownName::ShownName(const char* name, size_t length) : text(name) {
    escaped[0] = '\0';
    size_t size = 0;
    while (size < length && name[size] != '\0') ++size;
    bool plain = size != length;  // a part of a name is always copied
    for (size_t i = 0; i < size && plain; ++i)
        plain = !IsControl(static_cast<unsigned char>(name[i]));
    if (plain) return;
    const char* const kDigits = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < size; ++i) {
        if (at + 4 + 4 > sizeof escaped) {
            std::memcpy(escaped + at, "...", 3);
            at += 3;
            break;
        }
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!IsControl(c)) {
            escaped[at++] = static_cast<char>(c);
            continue;
        }
        escaped[at++] = '\\';
        escaped[at++] = 'x';
        escaped[at++] = kDigits[c >> 4];
        escaped[at++] = kDigits[c & 15];
    }
    escaped[at] = '\0';
    text = escaped;
}
