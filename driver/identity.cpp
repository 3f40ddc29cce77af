// SPDX-License-Identifier: MIT
// The INQUIRY identification, shown by fwid and checked by fwopx before it
// sends a drive reached through the pass-through anything else.
#include "driver/identity.h"

#include <cstring>
#include <vector>

#include "atapi/packet.h"
#include "image/databuffer.h"
#include "driver/settings.h"
#include "image/header.h"
#include "platform/passthrough.h"
#include "platform/platform.h"
#include "platform/system_words.h"

namespace {

enum : uint8_t { kInquiry = 0x12, kTypeMask = 0x1F, kTypeCdDvd = 0x05 };
enum : uint32_t { kInquiryTimeout = 1000 };  // ticks

void PrintField(const char* label, const uint8_t* bytes, uint32_t count) {
    // Sized for the longest field, the 16-byte product, and its terminator.
    char text[17];
    IdentityText(bytes, count, false, text);
    Print("%-13s%s\n", label, text);
}

// Vendor and product, each as "TEXT" without trailing blanks.
struct IdentityTexts {
    char vendor[kVendorBytes + 1];
    char product[kProductBytes + 1];
};

void Texts(const uint8_t* vendor, const uint8_t* product, IdentityTexts* texts) {
    IdentityText(vendor, kVendorBytes, true, texts->vendor);
    IdentityText(product, kProductBytes, true, texts->product);
}

}  // namespace

// Bytes are replaced before blanks are trimmed, so only real trailing spaces go: a field padded
// with zero bytes keeps them as dots. An all-blank field trims to an empty string.
void IdentityText(const uint8_t* bytes, uint32_t count, bool trim, char* text) {
    for (uint32_t i = 0; i < count; ++i)
        text[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
    while (trim && count > 0 && text[count - 1] == ' ') --count;
    text[count] = '\0';
}

void ReadIdentityFields(const uint8_t* identity, bool trim, IdentityFields* fields) {
    IdentityText(identity + kVendorAt, kVendorBytes, trim, fields->vendor);
    IdentityText(identity + kProductAt, kProductBytes, trim, fields->product);
    IdentityText(identity + kRevisionAt, kRevisionBytes, trim, fields->revision);
}

// *failure is written only when the result is kFailed; after kDone or kBreak it keeps what the
// caller put there.
Result InquireDrive(Drive* drive, uint8_t* identity, const char* label, InquiryFailure* failure) {
    uint8_t packet[kPacketSize] = {};
    packet[0] = kInquiry;
    packet[4] = kInquiryLength;
    // Cleared first, so bytes the drive does not send read as 0 and not as leftovers from an
    // earlier call.
    std::memset(identity, 0, kInquiryLength);
    DataBuffer reply = {kInquiryLength, 0, identity};

    Print("%s", label);
    PacketResult result = ExecutePacket(drive, kInquiryTimeout, packet, nullptr, &reply);
    if (result.result == Result::kBreak) return Result::kBreak;  // the run ends with "user break"
    // A command that completes without a data-in phase brought no identity, so it counts as no
    // answer too.
    if (result.result != Result::kDone || result.phase != DataPhase::kIn) {
        Print("Error\n");
        if (failure != nullptr) *failure = InquiryFailure::kNoAnswer;
        return Result::kFailed;
    }
    if (reply.length < kInquiryLength) {
        Print("short reply:%u bytes\n", static_cast<unsigned>(reply.length));
        if (failure != nullptr) *failure = InquiryFailure::kShortReply;
        return Result::kFailed;
    }
    return Result::kDone;
}

Result IdentifyDrive(Drive* drive, uint8_t* identity, InquiryFailure* failure) {
    Result inquired = InquireDrive(drive, identity, "Inquiry ", failure);
    if (inquired != Result::kDone) return inquired;
    Print("success\n");
    // Only the low five bits are shown: byte 0 of 25h prints as 05 here, though
    // CheckDriveIdentity, which looks at the whole byte, refuses it.
    Print("device type: %02X\n", identity[0] & kTypeMask);
    PrintField("vendor:", identity + kVendorAt, kVendorBytes);
    PrintField("product:", identity + kProductAt, kProductBytes);
    PrintField("revision:", identity + kRevisionAt, kRevisionBytes);
    return Result::kDone;
}

// The device type is tested before force is looked at, so --force excuses another vendor or
// product but not a device that is no CD/DVD drive.
Result CheckDriveIdentity(const char* path, const uint8_t* identity, const uint8_t* headerBlock,
                          bool force, IdentityRefusal* refusal) {
    // Stands in when the caller wants no reason, so the code below can write *refusal without
    // testing for null.
    IdentityRefusal ignored;
    if (refusal == nullptr) refusal = &ignored;
    *refusal = IdentityRefusal::kNone;
    IdentityTexts drive, firmware;
    Texts(identity + kVendorAt, identity + kProductAt, &drive);
    // Byte 0 whole: a CD/DVD device (05) that is there (qualifier 0).
    if (identity[0] != kTypeCdDvd) {
        char revision[kRevisionBytes + 1];
        IdentityText(identity + kRevisionAt, kRevisionBytes, true, revision);
        Print("%s is not a CD/DVD drive: type %02X, %s %s %s\n", ShownName(path).text, identity[0],
              drive.vendor, drive.product, revision);
        *refusal = IdentityRefusal::kNotCdDvd;
        return Result::kFailed;
    }
    Texts(headerBlock + kHeaderVendor, headerBlock + kHeaderProduct, &firmware);
    // Both must match exactly, case and leading blanks included; only trailing blanks were
    // dropped.
    if (std::strcmp(drive.vendor, firmware.vendor) == 0 &&
        std::strcmp(drive.product, firmware.product) == 0)
        return Result::kDone;
    // No newline yet: one of the two endings below completes the line.
    Print("%s is \"%s\" \"%s\", the header file names \"%s\" \"%s\"", ShownName(path).text,
          drive.vendor,
          drive.product, firmware.vendor, firmware.product);
    // A forced mismatch leaves *refusal at kNone, as for a matching drive.
    if (force) {
        Print(": flashed anyway (--force)\n");
        return Result::kDone;
    }
    Print(": not flashed (--force flashes it anyway)\n");
    *refusal = IdentityRefusal::kOtherModel;
    return Result::kFailed;
}

Result RefusePortOptions(char* const* args, const char* programName) {
    for (; *args != nullptr; ++args) {
        const char* arg = *args;
        if (!IsOptionArgument(arg)) continue;
        // Upper-cased in a copy, so the argument itself stays as typed.
        char letter = arg[1] >= 'a' && arg[1] <= 'z' ? static_cast<char>(arg[1] - 'a' + 'A') : arg[1];
        // strchr also finds the terminating null, so a lone "-" would match without the first
        // test.
        if (letter != '\0' && std::strchr("PS$ML", letter) != nullptr) {
            Print("%s: --device names the drive; %s chooses an IDE channel or device and cannot "
                  "be used with it\n",
                  programName, ShownName(arg).text);
            return Result::kFailed;
        }
    }
    return Result::kDone;
}

void SaySimulatedDrive(const PassThrough* pass, const char* name) {
    if (PassSimulatedDrive(pass, name))
        PrintAdvice("%s is simulated by fwsim: a rehearsal drive, not a real one\n",
                    ShownName(name).text);
}

void SuggestKnownDrives(const PassThrough* pass) {
    enum : uint32_t { kMaxDrives = 64 };
    std::vector<PassDeviceEntry> list(kMaxDrives);
    uint32_t count = 0;
    if (PassListKnownDrives(pass, list.data(), kMaxDrives, &count) != Result::kDone)
        return;  // no record to show
    const SystemWords* words = TheSystemWords();
    bool shown = false;
    for (uint32_t i = 0; i < count && i < kMaxDrives; ++i) {
        const PassDeviceEntry& e = list[i];
        if (!e.identified || (e.identity[0] & 0x1F) != 0x05) continue;
        IdentityFields f;
        ReadIdentityFields(e.identity, false, &f);
        PrintAdvice("use --device %s; %s shows: %s%s%s%s type 05 %s %s %s%s\n", words->namePlaceholder,
                    words->owner, e.name, e.secondName[0] != '\0' ? " (" : "", e.secondName,
                    e.secondName[0] != '\0' ? ")" : "", f.vendor, f.product, f.revision,
                    PassSimulatedDrive(pass, e.name) ? ", simulated by fwsim" : "");
        shown = true;
    }
    if (!shown)
        PrintAdvice("use --device %s; %s shows no CD/DVD drive (fwid --scan lists %s)\n",
                    words->namePlaceholder, words->owner, words->scanned);
}
