// SPDX-License-Identifier: MIT
// The advice after a failed update through a USB bridge: the bridge is
// blamed where it answered in the drive's place (a vendor command refused
// with 05/20/00, no sense for a failure, a command broken off), and only
// there.
#include <gtest/gtest.h>

#include <string>

#include "driver/advice.h"

namespace {

// Checks the advice printed to stderr for a table of failed updates. Each row builds an UpdateEnd,
// the helper captures what PrintNextStep writes for it, and the start of that text is compared
// with the expected line. The same step and sense recur with a bridge that has an ID, one without
// and no bridge at all, so that a change in wording can come only from the attachment.
std::string Advice(const UpdateEnd& end) {
    testing::internal::CaptureStderr();
    PrintNextStep(&end);
    return testing::internal::GetCapturedStderr();
}

TEST(Advice, BehindUsbBridge) {
    // The two numbers must come out as four hex digits each, zeros kept: 0x1209 and 0x0001 are
    // expected as "1209:0001". With the second flag false, as in the next value, the text names a
    // bridge without numbers.
    const PassAttachment usb = {true, true, 0x1209, 0x0001, "usb-storage"};
    const PassAttachment noId = {true, false, 0, 0, "uas"};
    const PassAttachment none = {};
    // Shared by three rows: one goes on with "; the USB bridge", the other two end here with a
    // line break, which proves that nothing about a bridge was added.
    const std::string stoppedWriting =
        "the drive stopped answering during the write; it still runs its old firmware, in download "
        "mode: power-cycle it, keep other programs off the drive, then run again";
    // The last row has the same step, sense and bridge as the first and differs only in the flag
    // after the sense. Its text shows that a stopped run is reported as such before any blame is
    // considered.
    const struct {
        const char* name;
        UpdateEnd end;
        std::string line;  // its start, up to the sense in words
    } rows[] = {
        {"vendor command refused",
         {UpdateStep::kProgramChange, true, {0x05, 0x20, 0x00}, false, PassFailure::kNone, usb},
         "the USB bridge 1209:0001 did not pass the drive's vendor command (the drive may never "
         "have seen it): connect the drive to an IDE or SATA port, or through another adapter\n"},
        {"refused by a bridge of no ID",
         {UpdateStep::kProgramChange, true, {0x05, 0x20, 0x00}, false, PassFailure::kNone, noId},
         "the USB bridge did not pass the drive's vendor command (the drive may never have seen it): "
         "connect the drive to an IDE or SATA port, or through another adapter\n"},
        {"refused with no bridge",
         {UpdateStep::kProgramChange, true, {0x05, 0x20, 0x00}, false, PassFailure::kNone, none},
         "the drive refused download mode and still runs its old firmware: check with fwid that it "
         "is the drive these files are for, then run again; the drive said (05,20,00)"},
        {"another refusal behind a bridge",
         {UpdateStep::kProgramChange, true, {0x05, 0x26, 0x00}, false, PassFailure::kNone, usb},
         "the drive refused download mode and still runs its old firmware: check with fwid that it "
         "is the drive these files are for, then run again; the drive said (05,26,00)"},
        {"no sense",
         {UpdateStep::kWrite, true, {0, 0, 0}, false, PassFailure::kNone, usb},
         "the drive refused a chunk of the firmware; it still runs its old firmware, in download "
         "mode: power-cycle it, check the files and the header file with fwopx --check, then run "
         "again; the USB bridge 1209:0001 reported no sense for the failure (the drive's own reason "
         "is lost)\n"},
        {"broken off",
         {UpdateStep::kWrite, false, {0, 0, 0}, false, PassFailure::kOther, usb},
         stoppedWriting + "; the USB bridge 1209:0001 broke the command off (a phase error and a "
         "reset: a transfer it cannot carry, or a failure it reported no sense for): connect the "
         "drive to an IDE or SATA port, or through another adapter\n"},
        {"timed out behind a bridge", {UpdateStep::kWrite, false, {0, 0, 0}, false, PassFailure::kTimedOut, usb},
         stoppedWriting + "\n"},
        {"broken off with no bridge", {UpdateStep::kWrite, false, {0, 0, 0}, false, PassFailure::kOther, none},
         stoppedWriting + "\n"},
        {"user break behind a bridge",
         {UpdateStep::kProgramChange, true, {0x05, 0x20, 0x00}, true, PassFailure::kNone, usb},
         "the run was stopped before the commit: the drive still runs its old firmware and may be in "
         "download mode; power-cycle it, then run again\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Only as many characters as the row holds are compared. Rows that end in "(05,20,00)" or
        // "(05,26,00)" thus leave the words after the sense open, while a final line break in a
        // row pins the line's end.
        EXPECT_EQ(Advice(r.end).substr(0, r.line.size()), r.line);
    }
}

}  // namespace
