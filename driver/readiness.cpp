// SPDX-License-Identifier: MIT
// The drive before and after an update through the kernel.
#include "driver/readiness.h"

#include <chrono>
#include <thread>

#include "atapi/drive.h"
#include "atapi/packet.h"
#include "atapi/run.h"
#include "driver/identity.h"
#include "image/databuffer.h"
#include "platform/platform.h"

namespace {

enum : uint32_t { kProbeTimeout = 1000 };  // ticks: 10 s
enum : uint8_t { kOpTestUnitReady = 0x00, kOpInquiry = 0x12 };

// A drive that is resetting or becoming ready: asked again.
bool NotYet(const uint8_t* sense) {
    return sense[0] == 0x06 || (sense[0] == 0x02 && sense[1] == 0x04);
}

PacketResult TestUnitReady(Drive* drive, uint8_t* sense) {
    const uint8_t packet[kPacketSize] = {kOpTestUnitReady};
    return ProbePacket(drive, kProbeTimeout, packet, nullptr, sense);
}

// ms of waiting, in slices that look for a key (and draw the status line);
// false after a user break.
bool Pause(Drive* drive, uint32_t ms) {
    for (uint32_t waited = 0; waited < ms; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (LookForKey(drive->run) || LookForHeldSignal(drive->run)) return false;
    }
    return true;
}

}  // namespace

Result ClearUnitAttention(Drive* drive) {
    for (int tries = 0; tries < 4; ++tries) {
        uint8_t sense[3];
        PacketResult r = TestUnitReady(drive, sense);
        if (r.result == Result::kBreak || drive->run->userBreak) return Result::kBreak;
        if (r.result == Result::kDone || !NotYet(sense)) return Result::kDone;
        // a drive becoming ready is given a moment; a reset is reported once
        if (sense[0] == 0x02 && !Pause(drive, 1000)) return Result::kBreak;
    }
    return Result::kDone;
}

Result ShowDriveAfterCommit(Drive* drive, const uint8_t* before) {
    StatusBegin("waiting for the drive to answer with its new firmware (%u s; up to 60 s)", 0);
    const auto start = std::chrono::steady_clock::now();
    Result shown = Result::kFailed;
    bool resetSeen = false;
    while (shown == Result::kFailed && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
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
                char vendor[9], product[17], revision[5], old[5];
                IdentityText(identity + 8, 8, true, vendor);
                IdentityText(identity + 16, 16, true, product);
                IdentityText(identity + 32, 4, true, revision);
                IdentityText(before + 32, 4, true, old);
                Print("now: %s %s %s (before: %s)\n", vendor, product, revision, old);
                return Result::kDone;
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
