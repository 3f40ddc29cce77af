// SPDX-License-Identifier: MIT
// Motorola S-record files: S1, S2 and S3 data records placed at their
// addresses, S0 and S7 to S9 skipped, checksums never looked at.
#include "image/srecord.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/hex.h"
#include "image/binfile.h"
#include "image/report.h"
#include "platform/platform.h"

namespace {

// One read holds the longest record line, its LF and a zero; a longer line
// comes in more than one read.
const int kLineSize = kRecordLineMax + 2;

// HexDigit of every byte value, as the record reader looks them up.
struct HexTable {
    uint8_t value[256];
    constexpr HexTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = HexDigit(static_cast<signed char>(c));
    }
};
constexpr HexTable kHex;

}  // namespace

uint8_t HexByte(const char* text) {
    return static_cast<uint8_t>(kHex.value[static_cast<uint8_t>(text[0])] << 4 |
                                kHex.value[static_cast<uint8_t>(text[1])]);
}

namespace {

#if defined(__SSE2__)
// Eight bytes from sixteen characters at once, each character read as
// HexDigit reads it (0 for one that is not a digit of either case).
// Returns the characters that are digits, bit i for character i.
unsigned EightBytes(__m128i c, uint8_t* out) {
    // A digit is c - '0' of 0 to 9, a letter (bit 5 set: 'A'-'F' become
    // 'a'-'f', no other byte does) (c | 0x20) - 'a' of 0 to 5; both as
    // unsigned bytes, so everything else wraps above them.
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, digit),
                     _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // A 16-bit lane holds a pair, its first character's value in the low
    // byte: that value times 16 plus the second's is the byte.
    const __m128i first = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4);
    const __m128i second = _mm_srli_epi16(value, 8);
    const __m128i bytes = _mm_packus_epi16(_mm_or_si128(first, second), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
}

__m128i Load16(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// The line at from, found and decoded in one pass, sixteen characters at a
// time, within the count bytes that may hold a line read in place
// (TextLineSpan): its raw length (the LF included) when its characters
// from the third on are hex digits up to an LF, or up to a CR with the LF
// right after it; 0 for any other line (a character that is not a digit,
// no end within count, or a block that would reach past count), which the
// line reader then takes.  pairs[k] is the byte of characters 2 + 2k and
// 3 + 2k, for every pair that lies in the line (its LF included).
uint32_t ScanLine(const char* from, uint32_t count, uint8_t* pairs) {
    if (count < 18 || from[0] == '\n' || from[0] == '\r' || from[1] == '\n' || from[1] == '\r') {
        return 0;
    }
    for (uint32_t at = 2; at + 16 <= count; at += 16) {
        const unsigned digits = EightBytes(Load16(from + at), pairs + (at - 2) / 2);
        if (digits == 0xFFFF) continue;
        const uint32_t end = at + static_cast<uint32_t>(__builtin_ctz(~digits));
        if (from[end] == '\n') return end + 1;
        if (from[end] == '\r' && end + 1 < count && from[end + 1] == '\n') return end + 2;
        return 0;
    }
    return 0;
}
#endif

// One line as read: positions at or past its end read as '\0', so a record
// shorter than its byte count says yields zero digits and never the
// leftovers of an earlier, longer line.
struct RecordLine {
    const char* text;
    int size;
    char At(uint32_t pos) const {
        return pos < static_cast<uint32_t>(size) ? text[pos] : '\0';
    }
    uint8_t Byte(uint32_t pos) const {
        const char pair[2] = {At(pos), At(pos + 1)};
        return HexByte(pair);
    }
    // n bytes from pos on into out; a line long enough for all of them is
    // read without the end test of every digit.
    void Bytes(uint32_t pos, uint32_t n, uint8_t* out) const {
        if (pos + 2 * n > static_cast<uint32_t>(size)) {
            for (uint32_t k = 0; k < n; ++k, pos += 2) out[k] = Byte(pos);
            return;
        }
        const char* from = text + pos;
        uint32_t k = 0;
#if defined(__SSE2__)
        for (; k + 8 <= n; k += 8, from += 16) EightBytes(Load16(from), out + k);
#endif
        for (; k < n; ++k, from += 2) out[k] = HexByte(from);
    }
};

// Copies n bytes, sixteen at a time while there are that many.
void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) std::memcpy(to + k, from + k, 16);
    for (; k < n; ++k) to[k] = from[k];
}

// The test on the first line of a text file just started.
bool BeginsWithSRecordHeader(TextFile* text, InputReport* report) {
    char line[kLineSize];
    int size = ReadTextLine(text, line, kLineSize);
    bool match = size >= 8 && std::memcmp(line, "S00E0000", 8) == 0;
    if (report != nullptr) ReportFirstLine(report, line, size, match);
    return match;
}

// The records of a text file, which is closed at the end.
int ReadSRecords(TextFile* opened, const char* path, DataBuffer* buffer, InputReport* report) {
    TextFile& file = *opened;
    char scratch[kLineSize];
    uint8_t own[1 + 4 + 255];  // a record's bytes from its count on
    bool bad = false;
    while (!bad) {
        const char* text = file.buffer + file.pos;
        const uint8_t* decoded = nullptr;
        int size;
#if defined(__SSE2__)
        uint8_t pairs[kLineSize / 2];
        uint32_t raw = ScanLine(text, TextLineSpan(&file, kLineSize), pairs);
        if (raw != 0) {
            size = TakeTextLine(&file, raw);
            decoded = pairs;
        } else
#endif
        if ((size = ReadTextLineInPlace(&file, scratch, kLineSize, &text)) < 0) {
            break;
        }
        RecordLine line = {text, size};
        if (report != nullptr) ReportLine(report, text, size);
        if (line.At(0) != 'S') {
            bad = true;
            break;
        }
        uint8_t n = static_cast<uint8_t>(line.Byte(2) - 3);
        int addressBytes;
        switch (line.At(1)) {
        case '0':
            continue;
        case '7': case '8': case '9':
            if (report != nullptr) ReportEnd(report, line.At(1));
            continue;
        case '1':
            addressBytes = 2;
            break;
        case '2':
            n = static_cast<uint8_t>(n - 1);
            addressBytes = 3;
            break;
        case '3':
            n = static_cast<uint8_t>(n - 2);
            addressBytes = 4;
            break;
        default:
            bad = true;
            continue;
        }
        // The record's bytes from its count on: the count, the address and
        // the data.  The pairs the scan decoded when the line holds them all.
        uint32_t count = 1 + static_cast<uint32_t>(addressBytes) + n;
        const uint8_t* bytes = decoded;
        if (bytes == nullptr || 2 + 2 * count > static_cast<uint32_t>(size)) {
            line.Bytes(2, count, own);
            bytes = own;
        }
        uint32_t address = 0;
        for (int i = 1; i <= addressBytes; ++i) address = address << 8 | bytes[i];
        uint32_t end = address + n - 1u;
        bool wraps = n >= 1 && static_cast<uint64_t>(address) + n - 1 > 0xFFFFFFFFull;
        if (end >= buffer->capacity || wraps) {
            Print("address overflow %lX ", static_cast<unsigned long>(end));
            bad = true;
            continue;
        }
        CopyBytes(buffer->data + address, bytes + 1 + addressBytes, n);
        if (report != nullptr) ReportStored(report, address, n);
    }
    // A failing read looks like the end of the file to the line reader; the
    // records after it are missing, so the image is not whole.
    bool unreadable = !bad && std::ferror(file.file) != 0;
    CloseTextFile(&file);
    if (bad || unreadable) {
        if (bad && report != nullptr) ReportStop(report);
        if (bad) Print("format error\n");
        else Print("read error %s\n", ShownName(path).text);
        buffer->length = 0;
        return 1;
    }
    buffer->length = buffer->capacity;
    return 0;
}

}  // namespace

int IsSRecordFile(const char* path) {
    TextFile text;
    if (OpenTextFile(&text, path) != Result::kDone) return 0;
    int match = BeginsWithSRecordHeader(&text, nullptr) ? 1 : 0;
    CloseTextFile(&text);
    return match;
}

int ReadSRecordFile(const char* path, DataBuffer* buffer) {
    TextFile text;
    if (OpenTextFile(&text, path) != Result::kDone) {
        Print("can't open %s\n", ShownName(path).text);
        return 1;
    }
    return ReadSRecords(&text, path, buffer, nullptr);
}

// One open for both the test and the read: a file that is read twice could
// show other bytes the second time.  The test's bytes are the first the
// reader takes, from memory, so that the file is read once from its start.
Result LoadImageFile(const char* path, DataBuffer* buffer, ImageFileKind* kind,
                     InputReport* report) {
    *kind = ImageFileKind::kNone;
    TextFile text;
    if (OpenTextFile(&text, path) != Result::kDone) {
        Print("can't open %s\n", ShownName(path).text);
        buffer->length = 0;
        return Result::kFailed;
    }
    // The file's sum as it is read: S-records from every byte of the file,
    // a binary file from the bytes it loads, which are the whole file.
    Sha256 sum;
    if (report != nullptr) {
        Sha256Start(&sum);
        text.sum = &sum;
    }
    bool records = BeginsWithSRecordHeader(&text, report);
    // A first line longer than one piece (thousands of CRs) is read again
    // from the file; the open stays the same.
    if (!RewindTextFile(&text)) {
        if (std::fseek(text.file, 0, SEEK_SET) != 0) {
            Print("read error %s\n", ShownName(path).text);
            CloseTextFile(&text);
            buffer->length = 0;
            return Result::kFailed;
        }
        StartTextFile(&text, text.file);
        RewindTextFile(&text);
    }
    if (records) {
        if (ReadSRecords(&text, path, buffer, report) == 0) *kind = ImageFileKind::kSRecords;
    } else if (ReadOpenBinaryFile(text.file, path, buffer, &text) == Result::kDone) {
        *kind = ImageFileKind::kBinary;
    }
    if (report != nullptr) {
        report->kind = *kind;
        if (*kind == ImageFileKind::kBinary) {
            ReportStored(report, 0, buffer->length);
            Sha256Hex(buffer->data, buffer->length, report->sha256);
        } else if (records) {
            Sha256FinishHex(&sum, report->sha256);
        }
    }
    return *kind != ImageFileKind::kNone ? Result::kDone : Result::kFailed;
}
