// SPDX-License-Identifier: MIT
// Linux's words for the user (platform/system_words.h).
#include "platform/system_words.h"

namespace {

const SystemWords kLinuxWords = {
    1,
};

}  // namespace

const SystemWords* TheSystemWords() { return &kLinuxWords; }
