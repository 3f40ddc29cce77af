// SPDX-License-Identifier: MIT
// The TCM-User command ring: reading the kernel's entries, answering them.
#include "sim/tcmu_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sim/tcmu_layout.h"

namespace {

// Decodes entries from shared memory and writes answers back into the same ring. SimRingAttach
// must succeed first; SimRingNext then reads at readAt, gather and scatter move a command's data,
// and SimRingComplete answers at tail. Entries between tail and readAt have been read but not yet
// passed back to the kernel. An answer takes the oldest such slot, whichever command it belongs
// to, so SimRingNext copies the command block and segment list out of the entry beforehand. Both
// positions are byte offsets within the ring and wrap at ringSize.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

uint32_t Head(const SimRing* r) {
    // The kernel moves cmd_head after it has written the entry.
    return __atomic_load_n(reinterpret_cast<uint32_t*>(r->area + kTcmu.head), __ATOMIC_ACQUIRE);
}

// Bytes queued from ring offset at up to the head.
uint32_t Queued(const SimRing* r, uint32_t at) {
    // The remainder keeps a bad head inside the ring. Equal positions count as empty. Across the
    // end, with a ring of 1024, at 960 and head 64, 1024 - 960 + 64 gives 128 bytes.
    uint32_t head = Head(r) % r->ringSize;
    return head >= at ? head - at : r->ringSize - at + head;
}

uint8_t* Entry(const SimRing* r, uint32_t at) { return r->area + r->ringOffset + at; }

// The length of a command block as the kernel copies it: by the opcode's
// group, as its scsi_command_size() does.
uint32_t CdbLength(const SimRing* r, uint64_t at) {
    static const uint8_t kGroupLength[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    uint8_t opcode = r->area[at];
    // A length byte of 24 gives 32 bytes. With fewer than 8 bytes left, 0x7F falls through to its
    // group's 12, which ReadCommand then rejects as running past the area.
    if (opcode == 0x7F && at + 8 <= r->size) return r->area[at + 7] + 8u;  // variable length
    return kGroupLength[opcode >> 5];
}

// Is [offset, offset + length) inside the data area?
bool InDataArea(const SimRing* r, uint64_t offset, uint64_t length) {
    uint64_t start = uint64_t{r->ringOffset} + r->ringSize;
    // The length is compared with what remains after offset, since offset + length could wrap in
    // 64 bits and pass.
    return offset >= start && offset <= r->size && length <= r->size - offset;
}

void ReadCommand(const SimRing* r, const uint8_t* e, uint32_t length, SimRingEntry* out) {
    uint32_t iovecs = Load<uint32_t>(e + kTcmu.iovecCount);
    uint32_t bidi = Load<uint32_t>(e + kTcmu.bidiCount);
    uint32_t dif = Load<uint32_t>(e + kTcmu.difCount);
    uint64_t cdbAt = Load<uint64_t>(e + kTcmu.cdbOffset);
    // Bad until proved good: each early return leaves this kind with its problem, and data may
    // then hold the segments accepted so far.
    out->kind = kRingBadCommand;
    if (bidi != 0 || dif != 0) {
        out->problem = "bidirectional or protection data";
        return;
    }
    // SimRingNext passes only entries of at least entrySize, so the subtraction cannot wrap;
    // dividing avoids overflow in iovecs * iovecSize.
    if (iovecs > (length - kTcmu.iovecs) / kTcmu.iovecSize) {
        out->problem = "more data segments than the entry holds";
        return;
    }
    if (cdbAt >= r->size) {
        out->problem = "command block outside the shared area";
        return;
    }
    uint32_t cdbLength = CdbLength(r, cdbAt);
    if (cdbLength > r->size - cdbAt) {
        out->problem = "command block outside the shared area";
        return;
    }
    out->cdbLength = std::min<uint32_t>(cdbLength, kSimRingMaxCdb);
    std::memcpy(out->cdb, r->area + cdbAt, out->cdbLength);
    uint64_t total = 0;
    for (uint32_t i = 0; i < iovecs; ++i) {
        const uint8_t* v = e + kTcmu.iovecs + i * kTcmu.iovecSize;
        // The base is an offset from the start of the shared area, not a pointer.
        uint64_t base = Load<uint64_t>(v + kTcmu.iovecBase);
        uint64_t len = Load<uint64_t>(v + kTcmu.iovecLength);
        if (!InDataArea(r, base, len)) {
            out->problem = "data segment outside the data area";
            return;
        }
        total += len;
        if (total > kSimRingMaxData) {
            out->problem = "data buffer too long";
            return;
        }
        if (len > 0) out->data.push_back({base, len});
    }
    out->dataLength = static_cast<uint32_t>(total);
    out->kind = kRingCommand;
    out->problem = nullptr;
}

void ReadTaskManagement(const uint8_t* e, uint32_t length, SimRingEntry* out) {
    // The kind stays the same even with a problem, because such an entry gets no answer:
    // PassSteppedOver skips it.
    out->kind = kRingTaskManagement;
    if (length < kTcmu.tmrSize) {
        out->problem = "task management entry too short";
        return;
    }
    out->tmrType = e[kTcmu.tmrType];
    uint32_t count = Load<uint32_t>(e + kTcmu.tmrCount);
    if (count > (length - kTcmu.tmrSize) / sizeof(uint16_t)) {
        out->problem = "task management entry names more commands than it holds";
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        out->aborted.push_back(
            Load<uint16_t>(e + kTcmu.tmrSize + i * sizeof(uint16_t)));
    }
}

// The length of the entry at ring offset at, or 0 when it cannot be one:
// shorter than a header, running past the ring's end or past the head.
uint32_t EntryLength(const SimRing* r, uint32_t at) {
    uint32_t queued = Queued(r, at);
    // A whole header must be there before its length is loaded.
    if (queued < kTcmu.headerSize || r->ringSize - at < kTcmu.headerSize) {
        return 0;
    }
    // Length and operation share one word, the operation in the low bits: with a mask of 7, 0x81
    // is length 128, operation 1.
    uint32_t length = Load<uint32_t>(Entry(r, at)) & ~kTcmu.opMask;
    if (length < kTcmu.headerSize || length > queued || length > r->ringSize - at) {
        return 0;
    }
    return length;
}

}  // namespace

const char* SimRingAttach(SimRing* r, uint8_t* area, size_t size) {
    *r = SimRing();
    if (size < kTcmu.mailboxSize) return "the shared area is smaller than its mailbox";
    if (Load<uint16_t>(area + kTcmu.version) != kTcmu.mailboxVersion) {
        return "the mailbox is of another version";
    }
    uint32_t offset = Load<uint32_t>(area + kTcmu.ringOffset);
    uint32_t ringSize = Load<uint32_t>(area + kTcmu.ringSize);
    // Offset is checked against size before size - offset is formed. The minimum ring size also
    // rules out division by zero in the remainders.
    if (offset < kTcmu.mailboxSize || ringSize < kTcmu.entrySize || ringSize % kTcmu.alignment ||
        offset > size || ringSize > size - offset) {
        return "the command ring lies outside the shared area";
    }
    r->area = area;
    r->size = size;
    r->ringOffset = offset;
    r->ringSize = ringSize;
    r->readLength = (Load<uint16_t>(area + kTcmu.flags) & kTcmu.capReadLength) != 0;
    // Reading starts at the kernel's tail, so entries queued but unanswered before attaching are
    // delivered too.
    r->tail = Load<uint32_t>(area + kTcmu.tail) % ringSize;
    r->readAt = r->tail;
    return nullptr;
}

void SimRingNext(SimRing* r, SimRingEntry* out) {
    *out = SimRingEntry();
    for (;;) {
        out->at = r->readAt;
        if (Queued(r, r->readAt) == 0) {
            out->kind = kRingEmpty;
            return;
        }
        uint32_t length = EntryLength(r, r->readAt);
        if (length == 0) {
            // readAt stays put, since without a valid length the next entry cannot be found; a
            // further call meets the same entry.
            out->kind = kRingBroken;
            out->problem = "an entry with a bad length";
            return;
        }
        const uint8_t* e = Entry(r, r->readAt);
        uint32_t lengthOp = Load<uint32_t>(e);
        uint32_t op = lengthOp & kTcmu.opMask;
        if (op == kTcmu.opPad) {
            // Only readAt moves here; the shared tail passes padding during SimRingComplete.
            r->readAt = (r->readAt + length) % r->ringSize;
            continue;
        }
        out->id = Load<uint16_t>(e + kTcmu.commandId);
        if (op == kTcmu.opTmr) {
            // Checked for unknown operations as well, because any entry that is neither PAD nor
            // TMR can become an answer slot.
            ReadTaskManagement(e, length, out);
        } else if (length < kTcmu.entrySize) {  // no room for its answer
            out->kind = kRingBroken;
            out->problem = "a command entry too short for its answer";
            return;
        } else if (op == kTcmu.opCommand) {
            ReadCommand(r, e, length, out);
        } else {
            out->kind = kRingUnknownOp;
            out->problem = "an entry of unknown kind";
        }
        r->readAt = (r->readAt + length) % r->ringSize;
        return;
    }
}

void SimRingGather(const SimRing* r, const SimRingEntry* e, std::vector<uint8_t>* out) {
    out->clear();
    for (const SimRingSegment& s : e->data) {
        out->insert(out->end(), r->area + s.offset, r->area + s.offset + s.length);
    }
}

// Fills the segments in order and returns the bytes placed, fewer than length when the segments
// run out. For 5000 bytes over two segments of 4096, it copies 4096, then 904.
uint32_t SimRingScatter(SimRing* r, const SimRingEntry* e, const uint8_t* data, uint32_t length) {
    uint32_t placed = 0;
    for (const SimRingSegment& s : e->data) {
        if (placed == length) break;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(s.length, length - placed));
        std::memcpy(r->area + s.offset, data + placed, n);
        placed += n;
    }
    return placed;
}

namespace {

// Moves the tail over the PAD and TMR entries already read (the kernel only
// steps over them); the length of the entry it then stands at, 0 when it has
// reached the entries not read yet.
uint32_t PassSteppedOver(SimRing* r) {
    while (r->tail != r->readAt) {
        uint32_t lengthOp = Load<uint32_t>(Entry(r, r->tail));
        uint32_t length = lengthOp & ~kTcmu.opMask;
        // The length is checked again because it is reread from shared memory; a bad one makes
        // SimRingComplete return 1.
        if (length < kTcmu.headerSize || length > r->ringSize - r->tail) return 0;
        uint32_t op = lengthOp & kTcmu.opMask;
        if (op != kTcmu.opPad && op != kTcmu.opTmr) return length;
        r->tail = (r->tail + length) % r->ringSize;
    }
    return 0;
}

}  // namespace

// Returns 0 once the answer is published, 1 when no read entry awaits one. Answers may come out of
// order: with commands 4 and 5 read, answering 5 first puts id 5 in the slot of 4, and the answer
// to 4 later goes in the other.
int SimRingComplete(SimRing* r, const SimRingCompletion* c) {
    // The slot: the next entry at the tail that the kernel will look up by id.
    uint32_t length = PassSteppedOver(r);
    if (length == 0) return 1;
    uint8_t* slot = Entry(r, r->tail);
    // The slot keeps its own length, by which the ring is walked, but becomes a command entry even
    // if its operation was unknown.
    Store<uint32_t>(slot + kTcmu.lengthOp, length | kTcmu.opCommand);
    Store<uint16_t>(slot + kTcmu.commandId, c->id);
    uint32_t flags = 0;
    if (c->unknownOp) flags |= kTcmu.flagUnknownOp;
    // The flag is set only if the mailbox announced the capability at attach.
    if (c->withReadLength && r->readLength) flags |= kTcmu.flagReadLength;
    slot[kTcmu.userFlags] = static_cast<uint8_t>(flags);
    slot[kTcmu.scsiStatus] = c->scsiStatus;
    Store<uint32_t>(slot + kTcmu.readLength,
                    c->withReadLength ? c->readLength : 0);
    uint8_t* sense = slot + kTcmu.sense;
    // Clears request bytes and older sense data, so a short or absent sense leaves zeros behind
    // it.
    std::memset(sense, 0, kTcmu.senseSize);
    if (c->sense) std::memcpy(sense, c->sense, std::min(c->senseLength, kTcmu.senseSize));
    r->tail = (r->tail + length) % r->ringSize;
    // Takes PAD and TMR entries directly after the slot along in the same tail update; the result
    // is not needed here.
    PassSteppedOver(r);
    // The kernel reads the slot once it sees the new tail.
    __atomic_store_n(reinterpret_cast<uint32_t*>(r->area + kTcmu.tail), r->tail, __ATOMIC_RELEASE);
    return 0;
}
