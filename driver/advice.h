// SPDX-License-Identifier: MIT
// What the user is to do after a run that failed: one line on standard
// error, from the state the drive was left in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/identity.h"
#include "platform/passthrough.h"
#include "update/microcode.h"

// What an update that did not end in a commit left behind: the step it
// stopped in, the drive's last sense, and whether a user break ended it.
struct UpdateEnd {
    UpdateStep reached;
    bool sensed;
    uint8_t sense[3];  // key, ASC, ASCQ
    bool userBreak;
    // Through the system's pass-through: how the last command failed
    // without the drive's answer, and what the drive hangs on.
    PassFailure failure;
    PassAttachment attachment;
};
// The line for it on standard error.
void PrintNextStep(const UpdateEnd* end);
// Its words: the state the drive was left in and what to do (null: none,
// the drive committed); text (size bytes, 256 do) holds them where they
// take the system's words.
const char* NextStepText(const UpdateEnd* end, char* text, size_t size);

// What an identification that failed came to (fwid's, or the one fwopx
// makes before an update through --device): the drive named by device
// (null: the IDE channel at portBase) was not opened, as openFailure says
// (kNone: not tried, its privileges could not be given up); or its INQUIRY
// ended as failure says, with the drive's last sense; or it answered and
// was refused as refusal says.
struct IdentifyEnd {
    const char* device;
    uint16_t portBase;
    bool isMaster;
    bool opened;
    PassOpenFailure openFailure;
    InquiryFailure failure;
    IdentityRefusal refusal;
    bool sensed;
    uint8_t sense[3];  // key, ASC, ASCQ
};
// The line for it on standard error; none for a drive not tried.
void PrintIdentifyNextStep(const IdentifyEnd* end);

// "(05,26,00) Illegal Request: Invalid field in parameter list": the sense
// key, ASC and ASCQ and, where the system has the tables, their texts.
// text must hold 160 bytes.
void DescribeSense(uint8_t key, uint8_t asc, uint8_t ascq, char* text);
