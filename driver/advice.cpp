// SPDX-License-Identifier: MIT
// The line that says, after a failed update, what state the drive is in and
// what to do next; after a failed identification (fwid), what to look at.
// The sense texts are sg3_utils' (SPC's tables).
#include "driver/advice.h"

#include <cstdio>
#include <cstring>

#include "driver/bridge.h"
#include "platform/platform.h"
#include "platform/system_words.h"

#if defined(FWOPX_SENSE_TEXTS)
#include <scsi/sg_lib.h>
#endif

// The numeric triple is written first and stands alone in a build without FWOPX_SENSE_TEXTS; with
// it, the two texts are appended after the triple. The bound of 160 is fixed here, not passed in,
// so a caller's buffer has to match it.
void DescribeSense(uint8_t key, uint8_t asc, uint8_t ascq, char* text) {
    // Each byte prints as exactly two hex digits, so n is 10, as in "(05,26,00)", and 150 bytes
    // are left for the texts.
    int n = std::snprintf(text, 160, "(%02X,%02X,%02X)", key, asc, ascq);
#if defined(FWOPX_SENSE_TEXTS)
    char keyText[64] = {};
    char codeText[96] = {};
    sg_get_sense_key_str(key, sizeof keyText, keyText);
    sg_get_asc_ascq_str(asc, ascq, sizeof codeText, codeText);
    // The library says "Additional sense: " before a code it knows.
    const char* code = codeText;
    const char kPrefix[] = "Additional sense: ";
    // sizeof counts the closing NUL, so one is taken off: 18 characters are compared and skipped.
    // A text without the prefix is kept whole.
    if (std::strncmp(code, kPrefix, sizeof kPrefix - 1) == 0) code += sizeof kPrefix - 1;
    // Starts on the NUL that ended the triple. At their longest the parts come to 10 + 1 + 63 + 2
    // + 95 = 171 characters, so the bound can cut the end of the code text, but the result stays
    // terminated.
    std::snprintf(text + n, 160 - static_cast<size_t>(n), " %s: %s", keyText, code);
#else
    (void)n;
#endif
}

namespace {

// The sense of the end is key/ASC/ASCQ.
bool SensedAs(const UpdateEnd* end, uint8_t key, uint8_t asc, uint8_t ascq) {
    return end->sensed && end->sense[0] == key && end->sense[1] == asc && end->sense[2] == ascq;
}

// The drive refused the block header of a chunk: vendor, product or
// address not its own.
bool RefusedHeader(const UpdateEnd* end) { return SensedAs(end, 0x05, 0x26, 0x00); }

// The line for the end, in text (size bytes) where it takes the system's words.
const char* StateAndAdvice(const UpdateEnd* end, char* text, size_t size) {
    const UpdateStep reached = end->reached;
    if (end->userBreak) {
        return reached == UpdateStep::kSynchronize || reached == UpdateStep::kSynchronizeTimedOut
                   ? "the run was stopped during the commit, which the drive goes on with by "
                     "itself: leave it powered for 10 more minutes, then power-cycle it and run fwid"
                   : "the run was stopped before the commit: the drive still runs its old "
                     "firmware and may be in download mode; power-cycle it, then run again";
    }
    switch (reached) {
    case UpdateStep::kProgramChange:
        // The first command after a power-on or reset meets its unit
        // attention; the drive is fine and takes the next one.
        if (end->sensed && end->sense[0] == 0x06 && end->sense[1] == 0x29)
            return "the drive was just reset or powered on: run again";
        if (end->sensed)
            return "the drive refused download mode and still runs its old firmware: check with "
                   "fwid that it is the drive these files are for, then run again";
        std::snprintf(text, size,
                      "the drive did not take download mode and still runs its old firmware; "
                      "nothing was written: check with fwid that it answers there (fwid --scan "
                      "lists %s), then run again",
                      TheSystemWords()->ownersDrives);
        return text;
    case UpdateStep::kWrite:
        if (RefusedHeader(end))
            return "the drive refused the firmware's block header: this firmware is not for this "
                   "drive model; it still runs its old firmware, power-cycle it before anything "
                   "else";
        return end->sensed
                   ? "the drive refused a chunk of the firmware; it still runs its old firmware, "
                     "in download mode: power-cycle it, check the files and the header file with "
                     "fwopx --check, then run again"
                   : "the drive stopped answering during the write; it still runs its old "
                     "firmware, in download mode: power-cycle it, keep other programs off the "
                     "drive, then run again";
    case UpdateStep::kRead:
        return "the read-back failed; nothing was committed and the drive still runs its old "
               "firmware: power-cycle the drive and run again";
    case UpdateStep::kVerify:
        return "nothing was committed; power-cycle the drive and run again";
    case UpdateStep::kSynchronize:
        return "the drive reported a failure of the commit and may hold its old firmware, the "
               "new one or a part of it: do not cut the power; run fwid: the new revision means "
               "the commit went through, the old one means run the same update again";
    case UpdateStep::kSynchronizeTimedOut:
        return "the commit did not end in 3 minutes: leave the drive powered for 10 more "
               "minutes, then power-cycle it and run fwid";
    case UpdateStep::kDone:
        break;
    }
    return nullptr;
}

// Ends an advice line: with the drive's sense in words when it gave one.
// Zeros: the sense could not be fetched, so the drive said nothing.
void EndAdvice(bool sensed, const uint8_t* sense) {
    // The OR is zero only when all three bytes are: 00,3A,00 is still printed, 00,00,00 is not.
    if (sensed && (sense[0] | sense[1] | sense[2]) != 0) {
        // The size DescribeSense writes up to; change both together.
        char text[160];
        DescribeSense(sense[0], sense[1], sense[2], text);
        PrintAdvice("; the drive said %s\n", text);
    } else {
        // The advice printed so far has no newline, so this branch has to supply it.
        PrintAdvice("\n");
    }
}

// Behind a USB bridge: what the bridge did, when it was the bridge that
// answered.  true when the line has been ended.
bool BlameBridge(const UpdateEnd* end) {
    const PassAttachment* a = &end->attachment;
    if (!a->usb || end->userBreak) return false;
    char bridge[kBridgeNameSize];
    BridgeName(a, bridge);
    bool zeros = (end->sense[0] | end->sense[1] | end->sense[2]) == 0;
    if (end->sensed && zeros) {
        PrintAdvice("; the %s reported no sense for the failure (the drive's own reason is lost)\n",
                    bridge);
        return true;
    }
    if (!end->sensed && end->failure == PassFailure::kOther) {
        PrintAdvice("; the %s broke the command off (a phase error and a reset: a transfer it "
                    "cannot carry, or a failure it reported no sense for): connect the drive to an "
                    "IDE or SATA port, or through another adapter\n",
                    bridge);
        return true;
    }
    return false;
}

// A bridge that refuses vendor commands answers Program Change itself.
bool BridgeRefusedVendorCommand(const UpdateEnd* end) {
    return end->attachment.usb && !end->userBreak && end->reached == UpdateStep::kProgramChange &&
           SensedAs(end, 0x05, 0x20, 0x00);
}

}  // namespace

const char* NextStepText(const UpdateEnd* end, char* text, size_t size) {
    if (BridgeRefusedVendorCommand(end)) {
        char bridge[kBridgeNameSize];
        BridgeName(&end->attachment, bridge);
        std::snprintf(text, size,
                      "the %s did not pass the drive's vendor command (the drive may never have "
                      "seen it): connect the drive to an IDE or SATA port, or through another "
                      "adapter",
                      bridge);
        return text;
    }
    return StateAndAdvice(end, text, size);
}

void PrintNextStep(const UpdateEnd* end) {
    char text[256];
    const char* advice = NextStepText(end, text, sizeof text);
    if (advice == nullptr) return;
    PrintAdvice("%s", advice);
    // The bridge's refusal is all there is to say; its sense is the bridge's.
    if (BridgeRefusedVendorCommand(end)) {
        PrintAdvice("\n");
        return;
    }
    if (BlameBridge(end)) return;
    EndAdvice(end->sensed && !end->userBreak, end->sense);
}

namespace {

// The device named is not a CD/DVD drive; lead says what it was sent.  The
// line before names the node (an SG node, maybe, behind the name given).
void NameAnotherDrive(const char* lead) {
    // Leaves the line open, like the other texts here; PrintIdentifyNextStep closes it through
    // EndAdvice.
    PrintAdvice("%s: the device named is not a CD/DVD drive; name one with --device (fwid --scan "
                "lists the drives there are)",
                lead);
}

// The drive did not open, for the reason given.
void PrintNotOpened(PassOpenFailure failure) {
    switch (failure) {
    case PassOpenFailure::kNotDrive:
        NameAnotherDrive("nothing was sent to a drive");
        return;
    case PassOpenFailure::kInUse:
        PrintAdvice("nothing was sent to the drive: another program holds it; close that program "
                    "(a player, a burner, another fwopx or fwid), then run again");
        return;
    case PassOpenFailure::kNotAllowed:
        PrintAdvice("nothing was sent to the drive: this user may not open it; run it again %s",
                    TheSystemWords()->rights);
        return;
    case PassOpenFailure::kGone:
        PrintAdvice("nothing was sent to a drive: the %s is there, but no device is behind it "
                    "(unplugged, or its driver not loaded); fwid --scan lists the drives there are",
                    TheSystemWords()->nameKind);
        return;
    case PassOpenFailure::kNone:
    case PassOpenFailure::kNoSuchName:
    case PassOpenFailure::kOther:
        break;
    }
    PrintAdvice("nothing was sent to a drive; fwid --scan lists the drives there are, by the "
                "names --device takes");
}

}  // namespace

void PrintIdentifyNextStep(const IdentifyEnd* end) {
    const char* device = end->device;
    if (!end->opened) {
        if (end->openFailure == PassOpenFailure::kNone) return;  // never tried: its line says why
        PrintNotOpened(end->openFailure);
    } else if (end->refusal == IdentityRefusal::kNotCdDvd) {
        NameAnotherDrive("nothing but INQUIRY was sent");
    } else if (end->refusal == IdentityRefusal::kOtherModel) {
        PrintAdvice("nothing but INQUIRY was sent: the files are for another drive model; name the "
                    "drive they are for with --device (fwid --scan lists the drives there are), or "
                    "take this drive's own files");
    } else if (end->failure == InquiryFailure::kShortReply) {
        PrintAdvice("the drive's identification came short of 36 bytes: check that it is the "
                    "CD/DVD drive meant (fwid --scan lists the drives there are), then run again");
    } else if (end->sensed) {
        PrintAdvice("the drive refused INQUIRY: power-cycle it, then run again");
    } else if (device == nullptr) {
        PrintAdvice("no drive answered at port %X, %s: check the channel (-P, -S or -$xxx) and the "
                    "position (-M or -L); a drive %s has taken answers only through "
                    "--device (fwid --scan lists them)",
                    end->portBase, end->isMaster ? "master" : "slave", TheSystemWords()->owner);
    } else {
        PrintAdvice("%s did not answer: keep other programs off the drive and run again; "
                    "power-cycle the drive if it stays so",
                    ShownName(device).text);
    }
    EndAdvice(end->opened && end->refusal == IdentityRefusal::kNone && end->sensed, end->sense);
}
