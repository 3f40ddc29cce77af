#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
