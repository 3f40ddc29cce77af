// SPDX-License-Identifier: MIT
// Which drive is there: the INQUIRY fwid and fwopx send, and the check
// that a drive reached through --device is the one the firmware is for.
#pragma once
#include <cstdint>

#include "atapi/drive.h"
#include "platform/result.h"

enum : uint32_t { kInquiryLength = 36 };  // the standard data up to the revision
// Where the text fields lie in it, and their sizes.
enum : uint32_t {
    kVendorAt = 8, kVendorBytes = 8, kProductAt = 16, kProductBytes = 16,
    kRevisionAt = 32, kRevisionBytes = 4,
};

// How an INQUIRY that came to kFailed ended: no answer ("Error", the
// drive's sense in RunContext::sensed when it refused), or fewer than the 36
// bytes ("short reply:N bytes").
enum class InquiryFailure : uint8_t { kNoAnswer, kShortReply };

// Sends one INQUIRY to the drive and prints what fwid prints: "Inquiry ",
// whatever the back end says, then "success" and four lines (device type,
// vendor, product, revision), or "Error", or "short reply:N bytes".
// identity receives the 36 bytes.  kDone when the drive answered; kBreak
// after a user break (nothing more printed); kFailed, and *failure (when
// given) says how.
Result IdentifyDrive(Drive* drive, uint8_t* identity, InquiryFailure* failure = nullptr);
// The INQUIRY alone: label first, then when it fails the back end's words
// and "Error", or "short reply:N bytes"; nothing more when it succeeds.
Result InquireDrive(Drive* drive, uint8_t* identity, const char* label,
                    InquiryFailure* failure = nullptr);

// count bytes of an INQUIRY text field as text: bytes outside printable
// ASCII become '.', so a drive cannot send control codes to the terminal;
// trim: without the trailing blanks.  text must hold count + 1 bytes.
void IdentityText(const uint8_t* bytes, uint32_t count, bool trim, char* text);
// The vendor (8 bytes), product (16) and revision (4) of INQUIRY data, each
// as IdentityText gives it.
struct IdentityFields {
    char vendor[9];
    char product[17];
    char revision[5];
};
void ReadIdentityFields(const uint8_t* identity, bool trim, IdentityFields* fields);

// Why the check below refused a drive.
enum class IdentityRefusal : uint8_t { kNone, kNotCdDvd, kOtherModel };

// The check before anything else is sent to a drive reached as path:
// identity must be a CD/DVD device that is there (byte 0: peripheral
// qualifier 0, type 05), and its vendor (8)
// and product (16) must be the header block's (trailing blanks ignored)
// unless force.  kDone go on; kFailed refused, with its line printed, and
// *refusal (when given) says why.
Result CheckDriveIdentity(const char* path, const uint8_t* identity, const uint8_t* headerBlock,
                          bool force, IdentityRefusal* refusal = nullptr);

// --device names the drive: an argument among args that chooses an IDE
// channel or device (-P, -S, -$, -M, -L, with '-' or '/', either case) is an
// error.  kDone none; kFailed one was given, with its line printed.
Result RefusePortOptions(char* const* args, const char* programName);

// After the IDE ports were refused: on standard error, one line for each
// CD/DVD drive the system has on record ("use --device NODE; the kernel
// shows: /dev/sg1 (/dev/sr0) type 05 VENDOR PRODUCT REV" on Linux, and ",
// simulated by fwsim" after one fwsim serves), or that it shows none;
// nothing when the system keeps no such record.  No drive is opened and
// nothing is sent.
void SuggestKnownDrives(const PassThrough* pass);
// On standard error, when the system shows the drive name as one fwsim
// simulates (PassSimulatedDrive): "NAME is simulated by fwsim: a rehearsal
// drive, not a real one".  Nothing is sent to the drive.
void SaySimulatedDrive(const PassThrough* pass, const char* name);
