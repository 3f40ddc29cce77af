// SPDX-License-Identifier: MIT
// Whom fwsim's drive answers as when no --id says it: the real drive of
// --id-of, or the header file on fwopx's command line.  Beside fwsim's
// main, as it reads fwopx's command line.
#include <algorithm>
#include <cstring>

#include "driver/fwopx.h"
#include "platform/platform.h"
#if defined(__linux__)
#include "platform/linux.h"
#else
#include "platform/windows.h"
#endif
#include "sim/fwsim.h"

namespace {

// The drive's identification as the header file at path gives it to the
// drive in the block header: line 1 from byte 0 (a long one runs on), line
// 2 from byte 8, each without its line end; revision 1.00.  0 done; 1 the
// file cannot be read or has fewer than two lines.
int IdentityFromHeader(const char* path, SimIdentity* identity) {
    static TextFile file;
    if (OpenTextFile(&file, path) != Result::kDone) return 1;
    char fields[24];
    std::memset(fields, ' ', sizeof fields);
    const size_t at[2] = {0, 8}, room[2] = {24, 16};
    char line[512];
    int lines = 0;
    for (; lines < 2; ++lines) {
        if (ReadTextLine(&file, line, sizeof line) < 0) break;
        size_t size = std::strcspn(line, "\n");
        std::memcpy(fields + at[lines], line, std::min(size, room[lines]));
    }
    CloseTextFile(&file);
    if (lines < 2) return 1;
    std::memcpy(identity->vendor, fields, 8);
    std::memcpy(identity->product, fields + 8, 16);
    std::memcpy(identity->revision, "1.00", 4);
    return 0;
}

// The real drive's identification, from one INQUIRY.  0 done; 1 with a
// message.
int IdentityOfDrive(const char* node, SimIdentity* identity) {
    uint8_t data[36] = {};
#if defined(__linux__)
    int asked = SgInquire(node, data);  // its own line when the node does not open
    const int noAnswer = 2;
#else
    unsigned long error = 0;
    int asked = WindowsInquire(node, data, &error);
    const int noAnswer = 3;
    if (asked == 1)
        Print("fwsim: --id-of %s: a drive is named by its letter (E:) or as CdRomN\n", ShownName(node).text);
    if (asked == 2) Print("fwsim: can't open device %s: Windows error %lu\n", ShownName(node).text, error);
#endif
    if (asked == noAnswer)
        Print("fwsim: %s did not answer INQUIRY with its identification\n", ShownName(node).text);
    if (asked != 0) return 1;
    if ((data[0] & 0x1F) != 0x05) {
        Print("fwsim: %s is not a CD/DVD drive: type %02X\n", ShownName(node).text, data[0]);
        return 1;
    }
    std::memcpy(identity->vendor, data + 8, 8);
    std::memcpy(identity->product, data + 16, 16);
    std::memcpy(identity->revision, data + 32, 4);
    return 0;
}

}  // namespace

int SimTakeIdentity(SimOptions* o) {
    if (o->idGiven && o->idOf != nullptr) {
        Print("fwsim: --id and --id-of both name the drive's identification: give one\n");
        return 1;
    }
    const char* from = o->idOf;
    if (from != nullptr) {
        if (IdentityOfDrive(from, &o->identity) != 0) return 1;
    } else if (!o->idGiven && o->program != nullptr && SimProgramOf(o->program[0]) == kProgramFwopx) {
        from = FwopxHeaderFile(o->program);
        SimIdentity given = o->identity;
        if (from == nullptr || IdentityFromHeader(from, &o->identity) != 0) return 0;
        // Files for the default drive (the samples') leave it as it was:
        // nothing to say.
        if (std::memcmp(given.vendor, o->identity.vendor, sizeof given.vendor) == 0 &&
            std::memcmp(given.product, o->identity.product, sizeof given.product) == 0)
            return 0;
    } else {
        return 0;
    }
    o->identityFrom = from;
    return 0;
}
