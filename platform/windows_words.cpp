// SPDX-License-Identifier: MIT
// Windows' words for the user (platform/system_words.h).
#include "platform/system_words.h"

namespace {

const SystemWords kWindowsWords = {
    2,  // NTFS and FAT count a name in UTF-16 units
};

}  // namespace

const SystemWords* TheSystemWords() { return &kWindowsWords; }
