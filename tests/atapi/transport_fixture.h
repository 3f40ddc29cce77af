// SPDX-License-Identifier: MIT
// The fixture every transport test starts from: the secondary channel's
// master, normal mode, a clock that stands still at midnight, no key, and
// standard output captured.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "atapi/ports.h"
#include "atapi/run.h"
#include "tests/atapi/scripted_device.h"

enum : uint16_t {
    kData = 0x170, kError = 0x171, kFeatures = 0x171, kReason = 0x172, kCountLow = 0x174,
    kCountHigh = 0x175, kSelect = 0x176, kStatus = 0x177, kCommand = 0x177,
};

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::StartTestRun();
        scripted::StartCapture();
    }
    void TearDown() override { scripted::StopCapture(); }
    // Begins another case within the same test: device, clock, keyboard and
    // output start afresh.
    void StartOver() {
        scripted::Reset();
        output_.clear();
        scripted::StartCapture();
    }
    // Everything printed since the test (or case) began; ends the capture.
    std::string Output() { return output_ += scripted::StopCapture(); }

private:
    std::string output_;
};

// One DRQ block of `bytes`: DRQ, the byte count (High, then Low), and for
// data-in the words, counting up from `firstWord`.
inline void ScriptBlock(uint16_t bytes, uint16_t firstWord = 0x0100) {
    scripted::Queue8(kStatus, {0x58});
    scripted::Queue8(kCountHigh, {static_cast<uint8_t>(bytes >> 8)});
    scripted::Queue8(kCountLow, {static_cast<uint8_t>(bytes)});
    for (uint32_t i = 0; i < bytes; i += 2)
        scripted::Queue16(kData, static_cast<uint16_t>(firstWord + i / 2));
}

// The four register writes of one PACKET command for the master.
inline std::vector<scripted::Access> PacketCommandWrites(uint8_t select = 0xA0) {
    using scripted::Op;
    return {{Op::Write8, kFeatures, 0x00}, {Op::Write16, kCountLow, 2352},
            {Op::Write8, kSelect, select}, {Op::Write8, kCommand, 0xA0}};
}
