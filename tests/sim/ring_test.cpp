// SPDX-License-Identifier: MIT
// The TCM-User ring against an in-memory ring, filled and emptied the way
// the kernel does it: entries at cmd_head (a PAD entry where one would not
// fit before the end), completions taken from cmd_tail by command id.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/tcmu_layout.h"
#include "sim/tcmu_ring.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

struct Answer {
    uint16_t id;
    uint8_t status, flags;
    uint32_t readLength;
    Bytes sense;
};

// The kernel's side of a small ring.
struct FakeKernel {
    const uint32_t kRingAt = kTcmu.mailboxSize;  // the ring right after the mailbox
    Bytes area;
    uint32_t ringSize, dataAt, dataUsed = 0, cleaned = 0;
    uint16_t nextId = 1;

    explicit FakeKernel(uint32_t ringBytes = 4096, uint32_t dataBytes = 65536)
        : area(kTcmu.mailboxSize + ringBytes + dataBytes), ringSize(ringBytes), dataAt(kTcmu.mailboxSize + ringBytes) {
        Put<uint16_t>(&area[kTcmu.version], static_cast<uint16_t>(kTcmu.mailboxVersion));
        Put<uint16_t>(&area[kTcmu.flags], static_cast<uint16_t>(kTcmu.capReadLength));
        Put<uint32_t>(&area[kTcmu.ringOffset], kRingAt);
        Put<uint32_t>(&area[kTcmu.ringSize], ringBytes);
    }
    uint32_t Head() { return Get<uint32_t>(&area[kTcmu.head]); }
    uint32_t Tail() { return Get<uint32_t>(&area[kTcmu.tail]); }
    uint8_t* At(uint32_t ringOffset) { return &area[kRingAt + ringOffset]; }

    // Room for an entry of size bytes at the head: a PAD to the end first
    // when it would not fit there.  The offset of the entry.
    uint32_t Place(uint32_t size) {
        uint32_t head = Head();
        if (ringSize - head < size) {
            Put<uint32_t>(At(head), (ringSize - head) | kTcmu.opPad);
            head = 0;
        }
        return head;
    }
    void Advance(uint32_t at, uint32_t size) { Put<uint32_t>(&area[kTcmu.head], (at + size) % ringSize); }

    // Data-buffer segments of these lengths, filled with their bytes (or zeros).
    std::vector<std::pair<uint64_t, uint64_t>> Segments(const std::vector<Bytes>& parts) {
        std::vector<std::pair<uint64_t, uint64_t>> s;
        for (const Bytes& p : parts) {
            if (dataUsed + p.size() > area.size() - dataAt) dataUsed = 0;
            uint64_t at = dataAt + dataUsed;
            std::memcpy(&area[at], p.data(), p.size());
            s.push_back({at, p.size()});
            dataUsed += static_cast<uint32_t>(p.size() + 100);  // not adjacent
        }
        return s;
    }

    // Where the command block starts in a command entry with this many
    // segments, and the entry's whole size.
    static uint32_t CdbAt(size_t segments) {
        return std::max<uint32_t>(kTcmu.iovecs + static_cast<uint32_t>(segments) * kTcmu.iovecSize,
                                  kTcmu.entrySize);
    }
    static uint32_t EntrySize(const Bytes& cdb, size_t segments) {
        return CdbAt(segments) + ((static_cast<uint32_t>(cdb.size()) + 7) & ~7u);
    }
    // An empty ring whose head and tail stand at ring offset at.
    void StartAt(uint32_t at) {
        Put<uint32_t>(&area[kTcmu.head], at);
        Put<uint32_t>(&area[kTcmu.tail], at);
        cleaned = at;
    }

    // A command entry as the kernel builds one; its id.
    uint16_t Queue(const Bytes& cdb, const std::vector<Bytes>& data = {}) {
        auto segments = Segments(data);
        uint32_t base = CdbAt(segments.size());
        uint32_t size = EntrySize(cdb, segments.size());
        uint32_t at = Place(size);
        uint8_t* e = At(at);
        std::memset(e, 0, size);
        uint16_t id = nextId++;
        Put<uint32_t>(e + kTcmu.lengthOp, size | kTcmu.opCommand);
        Put<uint16_t>(e + kTcmu.commandId, id);
        Put<uint32_t>(e + kTcmu.iovecCount, static_cast<uint32_t>(segments.size()));
        for (size_t i = 0; i < segments.size(); ++i) {
            uint8_t* v = e + kTcmu.iovecs + i * kTcmu.iovecSize;
            Put<uint64_t>(v + kTcmu.iovecBase, segments[i].first);
            Put<uint64_t>(v + kTcmu.iovecLength, segments[i].second);
        }
        Put<uint64_t>(e + kTcmu.cdbOffset, kRingAt + at + base);
        std::memcpy(e + base, cdb.data(), cdb.size());
        Advance(at, size);
        return id;
    }

    void QueueTmr(const std::vector<uint16_t>& ids) {
        uint32_t size = (kTcmu.tmrSize + static_cast<uint32_t>(ids.size()) * 2 + 7) & ~7u;
        uint32_t at = Place(size);
        uint8_t* e = At(at);
        std::memset(e, 0, size);
        Put<uint32_t>(e + kTcmu.lengthOp, size | kTcmu.opTmr);
        e[kTcmu.tmrType] = 1;  // ABORT_TASK
        Put<uint32_t>(e + kTcmu.tmrCount, static_cast<uint32_t>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) Put<uint16_t>(e + kTcmu.tmrSize + i * 2, ids[i]);
        Advance(at, size);
    }

    // What the kernel takes from the ring up to cmd_tail.
    std::vector<Answer> Reap() {
        std::vector<Answer> answers;
        while (cleaned != Tail()) {
            uint8_t* e = At(cleaned);
            uint32_t lengthOp = Get<uint32_t>(e);
            uint32_t op = lengthOp & kTcmu.opMask;
            if (op != kTcmu.opPad && op != kTcmu.opTmr) {
                Answer a;
                a.id = Get<uint16_t>(e + kTcmu.commandId);
                a.flags = e[kTcmu.userFlags];
                a.status = e[kTcmu.scsiStatus];
                a.readLength = Get<uint32_t>(e + kTcmu.readLength);
                a.sense.assign(e + kTcmu.sense, e + kTcmu.sense + 18);
                answers.push_back(a);
            }
            cleaned = (cleaned + (lengthOp & ~kTcmu.opMask)) % ringSize;
        }
        return answers;
    }
};

SimRing Attach(FakeKernel* k) {
    SimRing r;
    EXPECT_EQ(SimRingAttach(&r, k->area.data(), k->area.size()), nullptr);
    return r;
}

SimRingEntry Next(SimRing* r) {
    SimRingEntry e;
    SimRingNext(r, &e);
    return e;
}

int Good(SimRing* r, uint16_t id, uint32_t readLength = 0, bool withLength = false) {
    SimRingCompletion c = {};
    c.id = id;
    c.withReadLength = withLength;
    c.readLength = readLength;
    return SimRingComplete(r, &c);
}

const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};

}  // namespace

TEST(SimRing, GoodCommandAndItsDataIn) {
    FakeKernel k;
    SimRing r = Attach(&k);
    EXPECT_EQ(Next(&r).kind, kRingEmpty);
    uint16_t id = k.Queue(kInquiry, {Bytes(36)});
    SimRingEntry e = Next(&r);
    ASSERT_EQ(e.kind, kRingCommand);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(Bytes(e.cdb, e.cdb + e.cdbLength), kInquiry);
    EXPECT_EQ(e.dataLength, 36u);
    EXPECT_EQ(Next(&r).kind, kRingEmpty);
    Bytes reply(36, 0xA5);
    EXPECT_EQ(SimRingScatter(&r, &e, reply.data(), 36), 36u);
    EXPECT_EQ(Good(&r, id, 36, true), 0);
    std::vector<Answer> a = k.Reap();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, id);
    EXPECT_EQ(a[0].status, 0);
    EXPECT_EQ(a[0].flags, kTcmu.flagReadLength);
    EXPECT_EQ(a[0].readLength, 36u);
    EXPECT_EQ(k.area[e.data[0].offset + 35], 0xA5);
    EXPECT_EQ(Good(&r, id), 1);  // no entry left to hold another answer
}

TEST(SimRing, DataThroughSeveralSegments) {
    FakeKernel k;
    SimRing r = Attach(&k);
    k.Queue({0xEA, 0, 0, 0, 0, 0, 0, 0, 10, 0}, {{1, 2, 3}, {4}, {5, 6, 7, 8, 9, 10}});
    SimRingEntry out = Next(&r);
    ASSERT_EQ(out.kind, kRingCommand);
    ASSERT_EQ(out.data.size(), 3u);
    Bytes taken;
    SimRingGather(&r, &out, &taken);
    EXPECT_EQ(taken, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    k.Queue({0xE8, 0, 0, 0, 0, 0, 0, 0, 10, 0}, {Bytes(4), Bytes(2), Bytes(4)});
    SimRingEntry in = Next(&r);
    Bytes reply = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    EXPECT_EQ(SimRingScatter(&r, &in, reply.data(), 7), 7u);  // a short reply
    EXPECT_EQ(k.area[in.data[1].offset + 1], 16);
    EXPECT_EQ(k.area[in.data[2].offset], 17);
    EXPECT_EQ(k.area[in.data[2].offset + 1], 0);  // untouched past the reply
    EXPECT_EQ(SimRingScatter(&r, &in, reply.data(), 12), 10u);  // cut at the buffer's end
}

// Many commands through a small ring: PAD entries at its end are stepped
// over on both sides, and every answer reaches the kernel under its id.
TEST(SimRing, PadEntriesAndWrapAround) {
    FakeKernel k(1024);
    SimRing r = Attach(&k);
    int pads = 0;
    for (int round = 0; round < 40; ++round) {
        uint32_t head = k.Head();
        uint16_t id = k.Queue({0x00, 0, 0, 0, 0, 0}, std::vector<Bytes>(round % 5, Bytes(8)));
        if (k.Head() < head) ++pads;
        SimRingEntry e = Next(&r);
        ASSERT_EQ(e.kind, kRingCommand) << round;
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.data.size(), static_cast<size_t>(round % 5));
        ASSERT_EQ(Good(&r, id), 0);
        std::vector<Answer> a = k.Reap();
        ASSERT_EQ(a.size(), 1u) << round;
        EXPECT_EQ(a[0].id, id);
        EXPECT_EQ(k.Tail(), k.Head());
    }
    EXPECT_GT(pads, 2);
}

// The edges: an entry that ends exactly at the ring's end (no PAD entry,
// the next one at offset 0), and a data segment that ends exactly at the
// end of the shared area.
TEST(SimRing, EntryAtTheRingsEndAndDataAtTheAreasEnd) {
    FakeKernel k(1024);
    const uint32_t size = FakeKernel::EntrySize(kInquiry, 1);
    k.StartAt(1024 - size);
    SimRing r = Attach(&k);
    uint16_t last = k.Queue(kInquiry, {Bytes(36)});
    ASSERT_EQ(k.Head(), 0u);  // it filled the ring up to its end
    SimRingEntry e = Next(&r);
    ASSERT_EQ(e.kind, kRingCommand);
    EXPECT_EQ(e.id, last);
    EXPECT_EQ(Bytes(e.cdb, e.cdb + e.cdbLength), kInquiry);
    EXPECT_EQ(Next(&r).kind, kRingEmpty);
    ASSERT_EQ(Good(&r, last), 0);
    EXPECT_EQ(k.Tail(), 0u);
    uint16_t first = k.Queue(kInquiry, {Bytes(36)});
    EXPECT_EQ(Next(&r).id, first);
    ASSERT_EQ(Good(&r, first), 0);
    std::vector<Answer> a = k.Reap();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].id, last);
    EXPECT_EQ(a[1].id, first);

    // The segment of the next command moved to the area's last 36 bytes.
    uint32_t at = k.Head();
    uint16_t id = k.Queue(kInquiry, {Bytes(36, 0x3C)});
    const uint64_t end = k.area.size() - 36;
    std::memset(&k.area[end], 0x3C, 36);
    Put<uint64_t>(k.At(at) + kTcmu.iovecs + kTcmu.iovecBase, end);
    e = Next(&r);
    ASSERT_EQ(e.kind, kRingCommand) << e.problem;
    EXPECT_EQ(e.id, id);
    ASSERT_EQ(e.dataLength, 36u);
    Bytes taken;
    SimRingGather(&r, &e, &taken);
    EXPECT_EQ(taken, Bytes(36, 0x3C));
    Bytes reply(36, 0xA5);
    EXPECT_EQ(SimRingScatter(&r, &e, reply.data(), 36), 36u);
    EXPECT_EQ(k.area.back(), 0xA5);
}

TEST(SimRing, SenseGoesInTheEntry) {
    FakeKernel k;
    SimRing r = Attach(&k);
    uint16_t id = k.Queue({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {Bytes(2048)});
    Next(&r);
    Bytes sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
    SimRingCompletion c = {};
    c.id = id;
    c.scsiStatus = 0x02;
    c.sense = sense.data();
    c.senseLength = static_cast<uint32_t>(sense.size());
    ASSERT_EQ(SimRingComplete(&r, &c), 0);
    std::vector<Answer> a = k.Reap();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, 0x02);
    EXPECT_EQ(a[0].flags, 0);  // no data length with CHECK CONDITION
    EXPECT_EQ(a[0].sense, sense);
}

// A command that hangs keeps its id while later ones are answered in its
// place; the kernel's abort (a TMR entry) names it, and it is answered last.
TEST(SimRing, AnswersOutOfOrderAndAborts) {
    FakeKernel k;
    SimRing r = Attach(&k);
    uint16_t hung = k.Queue({0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    uint16_t later = k.Queue(kInquiry, {Bytes(36)});
    EXPECT_EQ(Next(&r).id, hung);
    EXPECT_EQ(Next(&r).id, later);
    ASSERT_EQ(Good(&r, later), 0);
    std::vector<Answer> a = k.Reap();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, later);
    k.QueueTmr({hung});
    SimRingEntry t = Next(&r);
    ASSERT_EQ(t.kind, kRingTaskManagement);
    EXPECT_EQ(t.tmrType, 1);
    EXPECT_EQ(t.aborted, std::vector<uint16_t>{hung});
    ASSERT_EQ(Good(&r, hung), 0);
    a = k.Reap();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, hung);
    EXPECT_EQ(k.Tail(), k.Head());  // past the TMR entry too
}

// Each malformed entry is reported, answered where it has an id, and the
// entries after it are read as usual.
TEST(SimRing, MalformedEntriesAreAnsweredAndPassed) {
    struct Case {
        const char* what;
        void (*spoil)(FakeKernel*, uint8_t* entry);
        SimRingEntryKind kind;
    };
    const Case cases[] = {
        {"segments beyond the entry",
         [](FakeKernel*, uint8_t* e) { Put<uint32_t>(e + kTcmu.iovecCount, 1000); }, kRingBadCommand},
        {"segment outside the data area",
         [](FakeKernel*, uint8_t* e) { Put<uint64_t>(e + kTcmu.iovecs + kTcmu.iovecBase, 8); },
         kRingBadCommand},
        {"segment past the area's end",
         [](FakeKernel* k, uint8_t* e) {
             Put<uint64_t>(e + kTcmu.iovecs + kTcmu.iovecLength, k->area.size());
         },
         kRingBadCommand},
        {"command block outside the area",
         [](FakeKernel*, uint8_t* e) { Put<uint64_t>(e + kTcmu.cdbOffset, ~uint64_t{0} - 3); },
         kRingBadCommand},
        {"bidirectional data",
         [](FakeKernel*, uint8_t* e) { Put<uint32_t>(e + kTcmu.bidiCount, 1); }, kRingBadCommand},
        {"unknown entry kind",
         [](FakeKernel*, uint8_t* e) { Put<uint32_t>(e, (Get<uint32_t>(e) & ~kTcmu.opMask) | 5); },
         kRingUnknownOp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeKernel k;
        SimRing r = Attach(&k);
        uint32_t at = k.Head();
        uint16_t id = k.Queue(kInquiry, {Bytes(36)});
        c.spoil(&k, k.At(at));
        uint16_t after = k.Queue(kInquiry, {Bytes(36)});
        SimRingEntry bad = Next(&r);
        EXPECT_EQ(bad.kind, c.kind);
        EXPECT_EQ(bad.id, id);
        EXPECT_NE(bad.problem, nullptr);
        SimRingCompletion answer = {};
        answer.id = id;
        answer.scsiStatus = 0x02;
        answer.unknownOp = c.kind == kRingUnknownOp;
        ASSERT_EQ(SimRingComplete(&r, &answer), 0);
        EXPECT_EQ(Next(&r).id, after);
        std::vector<Answer> a = k.Reap();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].id, id);
        EXPECT_EQ(a[0].flags, answer.unknownOp ? kTcmu.flagUnknownOp : 0u);
    }
}

// An entry whose length cannot be right ends the reading: nothing after it
// can be found.  So does a command entry too short for its answer.
TEST(SimRing, BadLengthsBreakTheRing) {
    const uint32_t lengths[] = {0, 4, 40, 8192};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        FakeKernel k;
        SimRing r = Attach(&k);
        uint32_t at = k.Head();
        k.Queue(kInquiry);
        Put<uint32_t>(k.At(at), length | kTcmu.opCommand);
        SimRingEntry e = Next(&r);
        EXPECT_EQ(e.kind, kRingBroken);
        EXPECT_NE(e.problem, nullptr);
        EXPECT_EQ(SimRingComplete(&r, nullptr), 1);  // nothing read that could hold it
    }
}

TEST(SimRing, AttachChecksTheMailbox) {
    FakeKernel good;
    SimRing r;
    EXPECT_EQ(SimRingAttach(&r, good.area.data(), good.area.size()), nullptr);
    EXPECT_NE(SimRingAttach(&r, good.area.data(), 16), nullptr);
    FakeKernel version;
    Put<uint16_t>(&version.area[kTcmu.version], 1);
    EXPECT_NE(SimRingAttach(&r, version.area.data(), version.area.size()), nullptr);
    FakeKernel outside;
    Put<uint32_t>(&outside.area[kTcmu.ringSize], 0x7FFFFFF0);
    EXPECT_NE(SimRingAttach(&r, outside.area.data(), outside.area.size()), nullptr);
}
