// Makes one chosen malloc() fail, for the paths that meet a short memory.
// Test executables that use it link with -Wl,--wrap=malloc, so the calls
// of fwcore's own objects come through here.
#pragma once
#include <cstddef>

// The nth malloc() of exactly size bytes from now on returns null (n = 1:
// the next one).  Counting starts afresh at each call.
void FailMallocOfSize(size_t size, int nth);
// How many malloc() calls of exactly size bytes were made since the last
// FailMallocOfSize.
int MallocCallsOfSize(size_t size);
