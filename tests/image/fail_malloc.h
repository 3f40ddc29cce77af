// SPDX-License-Identifier: MIT
// Memory that runs out, for the paths that meet a short memory.  Test
// executables that use it link with -Wl,--wrap=malloc, so the calls of
// fwcore's own objects come through here.
#pragma once
#include <cstddef>

// From the nth malloc() on (n = 1: the next one), every malloc() returns
// null, as when the memory is used up; 0 gives memory back.
void RunOutOfMemoryAt(int nth);
// Whether a malloc() was refused since the last RunOutOfMemoryAt.
bool MemoryRanOut();
