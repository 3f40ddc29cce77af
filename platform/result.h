// SPDX-License-Identifier: MIT
// What an operation came to: the one result every part returns and its
// caller tests at once.  What a caller needs beside it (the data phase and
// bytes of a packet command, the kind of a file loaded) comes in a record
// next to it.
#pragma once
#include <cstdint>

enum class Result : uint8_t {
    kDone,    // it did what it says
    kFailed,  // it did not; its message is printed
    kBreak,   // a user break: nothing more is printed, the run is to end
};
