// SPDX-License-Identifier: MIT
// What the user reads that differs from one operating system to another:
// how a drive is named, what to do when none is found, what rights are
// missing, where the manual is, and how the file system counts a name's
// characters.  Each system gives its own (platform/linux_words.cpp,
// platform/windows_words.cpp); the programs print them and hold no word
// of any system themselves.
#pragma once
#include <cstdint>

struct SystemWords {
    // How many units of a file name one character beyond U+FFFF takes: 1
    // where names are counted in code points, 2 where in UTF-16 units.
    uint8_t unitsOfAstral;
};

const SystemWords* TheSystemWords();
