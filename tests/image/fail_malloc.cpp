#include "tests/image/fail_malloc.h"

#include <atomic>

extern "C" void* __real_malloc(size_t size);

namespace {
std::atomic<size_t> watchedSize{0};
std::atomic<int> countdown{0};
std::atomic<int> calls{0};
}  // namespace

void FailMallocOfSize(size_t size, int nth) {
    calls = 0;
    countdown = nth;
    watchedSize = size;
}

int MallocCallsOfSize(size_t size) { return size == watchedSize ? calls.load() : 0; }

extern "C" void* __wrap_malloc(size_t size) {
    if (size != 0 && size == watchedSize) {
        ++calls;
        if (countdown > 0 && --countdown == 0) return nullptr;
    }
    return __real_malloc(size);
}
