// SPDX-License-Identifier: MIT
// The drive through the pass-through before and after an update: a pending unit
// attention taken before the download command, and the drive waited for and
// shown again after the commit.
#pragma once
#include <cstdint>

#include "platform/result.h"

struct Drive;

// TEST UNIT READY until it no longer ends in a unit attention (sense key 6:
// power on, reset, medium changed) or "becoming ready" (02/04/xx), at most
// three times more; "no medium" (02/3A/xx) and anything else end it, for
// Program Change to meet.  Prints nothing.  kBreak after a user break, else
// kDone.
Result ClearUnitAttention(Drive* drive);

// After a commit: TEST UNIT READY, then INQUIRY, once a second for up to
// 60 s (with the status line on a terminal), until the drive answers; then
// "now: VENDOR PRODUCT REVISION (before: REVISION)" with before, the
// INQUIRY data from before the update, or a line that it has not answered
// (also when a key or a signal ends the wait: the update is complete, and
// the break is forgotten).  kDone.  after, when given, receives the
// INQUIRY data of the "now:" line (kInquiryLength bytes), *answered whether
// there was one.
Result ShowDriveAfterCommit(Drive* drive, const uint8_t* before, uint8_t* after = nullptr,
                            bool* answered = nullptr);
