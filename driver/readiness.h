// SPDX-License-Identifier: MIT
// The drive through the pass-through before and after an update: a pending unit
// attention taken before the download command, and the drive waited for and
// shown again after the commit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/result.h"

struct Drive;

// TEST UNIT READY until it no longer ends in a unit attention (sense key 6:
// power on, reset, medium changed) or "becoming ready" (02/04/xx), at most
// three times more; "no medium" (02/3A/xx) and anything else end it, for
// Program Change to meet.  Prints nothing.  kBreak after a user break, else
// kDone, with *ready set when the last one ended GOOD (a medium is in).
Result ClearUnitAttention(Drive* drive, bool* ready);

// A disc in the drive through the pass-through before Program Change:
// ready (the last TEST UNIT READY ended GOOD), or a file system of the
// drive's medium mounted.  True, with the line's words in text ("a disc is
// in PATH (mounted on DIR): take it out, then run again"; size bytes, at
// least 256).
bool FindDisc(const Drive* drive, const char* path, bool ready, char* text, size_t size);

// After a commit: TEST UNIT READY, then INQUIRY, once a second for up to
// 60 s (with the status line on a terminal), until the drive answers; then
// "now: VENDOR PRODUCT REVISION (before: REVISION)" with before, the
// INQUIRY data from before the update, or a line that it has not answered
// (also when a key or a signal ends the wait: the update is complete, and
// the break is forgotten).  kDone; kFailed when the drive answers with the
// revision it had before while the header block (headerBlock) carries
// another one: the commit did not take, and one line on standard error
// says so.  after, when given, receives the INQUIRY data of the "now:" line
// (kInquiryLength bytes), *answered whether there was one.
Result ShowDriveAfterCommit(Drive* drive, const uint8_t* before, const uint8_t* headerBlock,
                            uint8_t* after = nullptr, bool* answered = nullptr);
