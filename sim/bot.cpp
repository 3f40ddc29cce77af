// SPDX-License-Identifier: MIT
// The Bulk-Only Transport state machine of the simulated USB bridge.
#include "sim/bot.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kRequestSense = 0x03;

uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void SetCsw(BotAnswer* a, uint32_t tag, uint32_t residue, uint8_t status) {
    Store32(a->csw, kBotCswSignature);
    Store32(a->csw + 4, tag);
    Store32(a->csw + 8, residue);
    a->csw[12] = status;
    a->withCsw = true;
}

// The data-in the bridge sends itself: its sense buffer, as far as the
// host's length and the command's allocation length go.
void SendOwnSense(BotBridge* b, const BotCommand* c, BotAnswer* a) {
    uint32_t n = std::min<uint32_t>({kSimSenseSize, c->cdb[4], c->length});
    a->data = b->sense;
    a->dataLength = n;
    a->stallIn = n < c->length;
    SetCsw(a, c->tag, c->length - n, kBotPassed);
}

}  // namespace

void BotInit(BotBridge* b, const BotHabits* habits) {
    *b = BotBridge();
    b->habits = *habits;
}

BotVerdict BotTakeCbw(BotBridge* b, const uint8_t* bytes, uint32_t length, BotCommand* c,
                      BotAnswer* a) {
    *a = BotAnswer();
    *c = BotCommand();
    // Valid: 31 bytes with the signature.  Meaningful: LUN 0 (the only one)
    // and a command block of 1 to 16 bytes.
    if (b->wedged || length != kBotCbwSize || Load32(bytes) != kBotCbwSignature ||
        bytes[13] != 0 || bytes[14] == 0 || bytes[14] > kBotMaxCdb) {
        b->wedged = true;
        a->stallIn = a->stallOut = true;
        return kBotInvalid;
    }
    c->tag = Load32(bytes + 4);
    c->length = Load32(bytes + 8);
    c->direction = c->length == 0 ? kSimNoData : (bytes[12] & 0x80) ? kSimDataIn : kSimDataOut;
    c->cdbLength = bytes[14];
    std::memcpy(c->cdb, bytes + 15, c->cdbLength);

    bool held = b->senseHeld, failed = b->lastFailed;
    b->senseHeld = b->lastFailed = false;
    uint8_t opcode = c->cdb[0];
    if (b->habits.maxTransfer > 0 && c->length > b->habits.maxTransfer) {
        // Nothing reaches the drive; the host resets the bridge after the
        // phase error.
        a->stallIn = c->direction == kSimDataIn;
        a->stallOut = c->direction == kSimDataOut;
        SetCsw(a, c->tag, c->length, kBotPhaseError);
        return kBotByBridge;
    }
    if (b->habits.refuseVendor && opcode >= 0xC0) {
        b->senseHeld = b->lastFailed = true;
        b->heldKey = 0x05;
        b->heldAsc = 0x20;
        b->heldAscq = 0x00;
        a->stallIn = c->direction == kSimDataIn;
        a->stallOut = c->direction == kSimDataOut;
        SetCsw(a, c->tag, c->length, kBotFailed);
        return kBotByBridge;
    }
    if (opcode == kRequestSense && c->direction == kSimDataIn && (held || (failed && b->habits.noSense))) {
        std::memset(b->sense, 0, sizeof b->sense);
        if (!b->habits.noSense) {
            b->sense[0] = 0x70;
            b->sense[2] = b->heldKey;
            b->sense[7] = kSimSenseSize - 8;
            b->sense[12] = b->heldAsc;
            b->sense[13] = b->heldAscq;
        }
        SendOwnSense(b, c, a);
        return kBotByBridge;
    }
    return kBotToDrive;
}

void BotFinish(BotBridge* b, const BotCommand* c, const SimReply* r, BotAnswer* a) {
    *a = BotAnswer();
    bool failed = r->scsiStatus != kSimScsiGood;
    SimDirection drive = r->wanted > 0 ? r->direction : kSimNoData;
    bool phase = false;
    uint32_t residue = c->length;
    switch (c->direction) {
    case kSimNoData:  // Hn: any data phase of the drive is a phase error
        phase = drive != kSimNoData;
        break;
    case kSimDataIn:
        if (drive == kSimDataOut) {
            phase = true;  // Hi <> Do
        } else if (drive == kSimDataIn && r->data) {
            a->data = r->data;
            a->dataLength = std::min(r->length, c->length);
            residue = c->length - a->dataLength;
            phase = r->length > c->length;  // Hi < Di: only Hi bytes are sent
        }
        // Less than the host asked for (nothing at all, or a short reply):
        // Bulk-In stalls before the CSW.
        a->stallIn = a->dataLength < c->length;
        break;
    case kSimDataOut:
        // The host's data have all been taken from Bulk-Out already.
        if (drive == kSimDataIn) {
            phase = true;  // Ho <> Di
        } else if (drive == kSimDataOut) {
            phase = r->wanted > c->length;  // Ho < Do
            residue = c->length - std::min(r->taken, c->length);
        }
        break;
    }
    b->lastFailed = failed && !phase;
    SetCsw(a, c->tag, residue, phase ? kBotPhaseError : failed ? kBotFailed : kBotPassed);
}

BotControlVerdict BotControl(BotBridge* b, const uint8_t setup[8], uint8_t* reply) {
    uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    if (setup[0] == kBotTypeClassOut && setup[1] == kBotRequestReset && value == 0 && length == 0) {
        BotHabits habits = b->habits;
        BotInit(b, &habits);
        return kBotControlDone;
    }
    if (setup[0] == kBotTypeClassIn && setup[1] == kBotRequestGetMaxLun && value == 0 && length == 1) {
        *reply = 0;  // one LUN
        return kBotControlData;
    }
    return kBotControlStall;
}
