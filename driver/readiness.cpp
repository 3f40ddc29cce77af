// SPDX-License-Identifier: MIT
// The drive before and after an update through the pass-through.
#include "driver/readiness.h"

#include <cstdio>
#include <cstring>

#include "atapi/drive.h"
#include "atapi/packet.h"
#include "atapi/run.h"
#include "driver/identity.h"
#include "image/databuffer.h"
#include "image/header.h"
#include "platform/platform.h"

namespace {

enum : uint32_t { kProbeTimeout = 1000 };  // ticks: 10 s
enum : uint32_t { kAnswerTicks = 6000 };   // ticks: 60 s for the drive to answer after the commit
enum : uint32_t { kMsPerTick = 10 };
enum : uint8_t { kOpTestUnitReady = 0x00, kOpInquiry = 0x12 };

// A drive that is resetting or becoming ready: asked again.
bool NotYet(const uint8_t* sense) {
    return sense[0] == 0x06 || (sense[0] == 0x02 && sense[1] == 0x04);
}

PacketResult TestUnitReady(Drive* drive, uint8_t* sense) {
    const uint8_t packet[kPacketSize] = {kOpTestUnitReady};
    return ProbePacket(drive, kProbeTimeout, packet, nullptr, sense);
}

// ms of waiting in one wait that a key or a held signal ends (and that wakes
// by itself only to draw the status line again); false after a user break.
// Timed on the steady clock, in debug mode too: a pause is not a time-out.
bool Pause(Drive* drive, uint32_t ms) {
    const uint32_t started = ReadSteadyTicks();
    for (uint32_t left = ms;;) {
        WaitForKey(left < StatusDueMs() ? left : StatusDueMs());
        if (LookForKey(drive->run) || LookForHeldSignal(drive->run)) return false;
        uint32_t waited = ElapsedTicks(started, ReadSteadyTicks()) * kMsPerTick;
        if (waited >= ms) return true;
        left = ms - waited;
    }
}

}  // namespace

Result ClearUnitAttention(Drive* drive, bool* ready) {
    *ready = false;
    for (int tries = 0; tries < 4; ++tries) {
        uint8_t sense[3];
        PacketResult r = TestUnitReady(drive, sense);
        if (r.result == Result::kBreak || drive->run->userBreak) return Result::kBreak;
        *ready = r.result == Result::kDone;
        if (r.result == Result::kDone || !NotYet(sense)) return Result::kDone;
        // a drive becoming ready is given a moment; a reset is reported once
        if (sense[0] == 0x02 && !Pause(drive, 1000)) return Result::kBreak;
    }
    return Result::kDone;
}

bool FindDisc(const Drive* drive, const char* path, bool ready, char* text, size_t size) {
    char mountPoint[192];
    bool mounted = DriveMountPoint(drive, mountPoint, sizeof mountPoint);
    if (!ready && !mounted) return false;
    int n = std::snprintf(text, size, "a disc is in %s", ShownName(path).text);
    if (n >= 0 && static_cast<size_t>(n) < size && mounted)
        n += std::snprintf(text + n, size - static_cast<size_t>(n), " (mounted on %s)",
                           ShownName(mountPoint).text);
    // A drive letter ends in its own colon: "a disc is in E: take it out".
    const bool colon = !mounted && n > 0 && text[n - 1] == ':';
    if (n >= 0 && static_cast<size_t>(n) < size)
        std::snprintf(text + n, size - static_cast<size_t>(n), "%s take it out, then run again",
                      colon ? "" : ":");
    return true;
}

Result ShowDriveAfterCommit(Drive* drive, const uint8_t* before, const uint8_t* headerBlock,
                            uint8_t* after, bool* answered) {
    if (answered != nullptr) *answered = false;
    StatusBegin("waiting for the drive to answer with its new firmware (%u s; up to 60 s)\n"
                "waiting for the drive to answer (%u s; up to 60 s)\n"
                "waiting for the drive (%u/60 s)",
                0);
    // 60 s on the steady clock the drive's commands are timed with.
    const uint32_t start = ReadSteadyTicks();
    Result shown = Result::kFailed;
    bool resetSeen = false;
    while (shown == Result::kFailed && ElapsedTicks(start, ReadSteadyTicks()) < kAnswerTicks) {
        uint8_t sense[3];
        PacketResult r = TestUnitReady(drive, sense);
        if (r.result == Result::kBreak) {
            shown = Result::kBreak;
            break;
        }
        // Good, or a CHECK of another kind (no medium, say): it answers.
        bool answers = r.result == Result::kDone || (sense[0] != 0 && !NotYet(sense));
        if (answers) {
            uint8_t identity[kInquiryLength] = {};
            DataBuffer in = {kInquiryLength, 0, identity};
            const uint8_t packet[kPacketSize] = {kOpInquiry, 0, 0, 0, kInquiryLength};
            PacketResult q = ProbePacket(drive, kProbeTimeout, packet, &in, sense);
            if (q.result == Result::kBreak) {
                shown = Result::kBreak;
                break;
            }
            if (q.result == Result::kDone && q.moved >= kInquiryLength) {
                StatusEnd();
                IdentityFields now, was;
                ReadIdentityFields(identity, true, &now);
                ReadIdentityFields(before, true, &was);
                Print("now: %s %s %s (before: %s)\n", now.vendor, now.product, now.revision,
                      was.revision);
                if (after != nullptr) std::memcpy(after, identity, kInquiryLength);
                if (answered != nullptr) *answered = true;
                // The same revision as before where the files carry another:
                // the drive took the commit without writing the firmware.
                char carried[5];
                IdentityText(headerBlock + kHeaderRevision, 4, true, carried);
                if (std::strcmp(now.revision, was.revision) != 0 ||
                    std::strcmp(carried, was.revision) == 0)
                    return Result::kDone;
                PrintAdvice("the drive still reports revision %s after the commit (the files "
                            "carry %s): power-cycle it, then run fwid\n",
                            now.revision, carried);
                return Result::kFailed;
            }
        }
        // The reset into the new firmware is reported once and the drive is
        // asked again at once; a drive not ready yet is given a second.
        bool askAtOnce = !answers && sense[0] == 0x06 && !resetSeen;
        if (!answers && sense[0] == 0x06) resetSeen = true;
        if (!askAtOnce && !Pause(drive, 1000)) {
            shown = Result::kBreak;
            break;
        }
    }
    StatusEnd();
    // The update is complete: a key or a signal only ends the wait.
    if (shown == Result::kBreak) drive->run->userBreak = false;
    Print("the drive has not answered since the commit: power-cycle it, then run fwid\n");
    return Result::kDone;
}
