// SPDX-License-Identifier: MIT
#include "tests/image/fail_malloc.h"

#include <atomic>

extern "C" void* __real_malloc(size_t size);

namespace {
std::atomic<int> countdown{0};  // mallocs left before memory runs out; 0: never
std::atomic<bool> out{false};   // memory has run out
std::atomic<bool> refused{false};
}  // namespace

void RunOutOfMemoryAt(int nth) {
    countdown = nth;
    out = false;
    refused = false;
}

bool MemoryRanOut() { return refused; }

extern "C" void* __wrap_malloc(size_t size) {
    if (!out && countdown > 0 && --countdown == 0) out = true;
    if (out) {
        refused = true;
        return nullptr;
    }
    return __real_malloc(size);
}
