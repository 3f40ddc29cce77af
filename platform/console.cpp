#include <cstdarg>
#include <cstdio>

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
