// SPDX-License-Identifier: MIT
// The TCM-User ring of fwsim --serve on a shared area whose bytes come from
// the input: the mailbox mostly made valid (the first byte decides), every
// entry as the input has it.  Every entry read is answered, some at once,
// some later in another order; an answer must always find its slot, and
// nothing may be read or written outside the area (allocated to its size).
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/tcmu_layout.h"
#include "sim/tcmu_ring.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const uint32_t kAreaSize = 16384;

void Put32(std::vector<uint8_t>* area, uint32_t at, uint32_t v) { std::memcpy(area->data() + at, &v, 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    std::vector<uint8_t> area(kAreaSize, 0);
    std::memcpy(area.data(), data + 8, std::min<size_t>(size - 8, kAreaSize));
    uint32_t ringSize = 0;
    if (data[0] & 1) {  // a mailbox as the kernel sets it up; head and tail from the input
        ringSize = (kTcmu.entrySize + (data[1] | data[2] << 8) % 8192) & ~7u;
        uint16_t version = static_cast<uint16_t>(kTcmu.mailboxVersion);
        std::memcpy(area.data() + kTcmu.version, &version, 2);
        Put32(&area, kTcmu.ringOffset, kTcmu.mailboxSize);
        Put32(&area, kTcmu.ringSize, ringSize);
        uint32_t head, tail;
        std::memcpy(&head, data + 3, 4);
        tail = data[7] * 8u;
        Put32(&area, kTcmu.head, (data[0] & 2) ? head : head % ringSize);
        Put32(&area, kTcmu.tail, tail);
    }
    SimRing ring;
    if (SimRingAttach(&ring, area.data(), area.size()) != nullptr) return 0;
    std::vector<uint16_t> later;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2000; ++i) {
        SimRingEntry e;
        SimRingNext(&ring, &e);
        if (e.kind == kRingEmpty || e.kind == kRingBroken) break;
        if (e.kind == kRingTaskManagement) continue;
        if (e.kind == kRingCommand) {
            SimRingGather(&ring, &e, &bytes);
            FUZZ_CHECK(bytes.size() == e.dataLength);
            FUZZ_CHECK(e.cdbLength <= kSimRingMaxCdb);
            uint32_t placed = SimRingScatter(&ring, &e, data, static_cast<uint32_t>(size));
            FUZZ_CHECK(placed <= e.dataLength);
        }
        if (i % 3 == 1) {  // held back, answered later (a hang)
            later.push_back(e.id);
            continue;
        }
        SimRingCompletion c = {};
        c.id = e.id;
        c.scsiStatus = static_cast<uint8_t>(i);
        c.unknownOp = e.kind == kRingUnknownOp;
        c.sense = data;
        c.senseLength = static_cast<uint32_t>(size);
        FUZZ_CHECK(SimRingComplete(&ring, &c) == 0);
    }
    for (uint16_t id : later) {
        SimRingCompletion c = {};
        c.id = id;
        FUZZ_CHECK(SimRingComplete(&ring, &c) == 0);
    }
    SimRingCompletion extra = {};
    FUZZ_CHECK(SimRingComplete(&ring, &extra) == 1);  // every slot used once
    return 0;
}
