// SPDX-License-Identifier: MIT
// Text files read the way DOS text mode reads them, on every system: the
// bytes come from OpenInputFile, the lines are cut here.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Brings the next piece of the file into the buffer; false at its end.
// A short piece comes only at the end of the file (or from a failing
// read): no further read is made after it.
bool Refill(TextFile* text) {
    if (text->ended) return false;
    size_t got = text->drained ? 0 : std::fread(text->buffer, 1, sizeof text->buffer, text->file);
    text->drained = got < sizeof text->buffer;
    if (text->sum != nullptr && text->offset + got > text->summed) {
        uint64_t fresh = text->offset + got - text->summed;  // within got: summed >= offset
        Sha256Add(text->sum, text->buffer + (got - fresh), static_cast<size_t>(fresh));
        text->summed += fresh;
    }
    text->offset += got;
    if (got == 0) {
        text->ended = true;  // the last piece stays in buffer
        return false;
    }
    text->pos = 0;
    text->end = text->filled = static_cast<uint32_t>(got);
    const char* stop = static_cast<const char*>(std::memchr(text->buffer, 0x1A, got));
    text->ctrlZ = stop != nullptr ? static_cast<uint32_t>(stop - text->buffer) : text->filled;
    ++text->pieces;
    return true;
}

}  // namespace

void StartTextFile(TextFile* text, FILE* file) {
    text->file = file;
    text->pos = text->end = text->filled = text->pieces = text->ctrlZ = 0;
    text->ended = text->drained = false;
    text->offset = 0;
}

bool RewindTextFile(TextFile* text) {
    if (text->pieces > 1) return false;
    text->pos = 0;
    text->end = text->filled;
    // Only a Ctrl-Z or an empty piece ended it; the end of the piece comes
    // again where it was.
    text->ended = false;
    return true;
}

Result OpenTextFile(TextFile* text, const char* path) {
    FILE* file = OpenInputFile(path);
    // The pieces are read straight into buffer: stdio's own buffer would
    // only be a second copy.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    text->sum = nullptr;
    text->summed = 0;
    StartTextFile(text, file);
    return text->file != nullptr ? Result::kDone : Result::kFailed;
}

void CloseTextFile(TextFile* text) {
    // What the reader left unread (after a Ctrl-Z or the line it stopped
    // at) belongs to the file's sum too.
    if (text->file != nullptr && text->sum != nullptr && std::ferror(text->file) == 0) {
        text->ended = false;
        while (!text->drained && Refill(text)) {
        }
    }
    if (text->file != nullptr) std::fclose(text->file);
    text->file = nullptr;
}

namespace {

// Copies count bytes to out without their CRs; returns the bytes stored.
uint32_t CopyWithoutCr(const char* from, uint32_t count, char* out) {
    uint32_t stored = 0;
    while (count > 0) {
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', count));
        uint32_t run = cr != nullptr ? static_cast<uint32_t>(cr - from) : count;
        std::memcpy(out + stored, from, run);
        stored += run;
        if (cr == nullptr) break;
        from += run + 1;
        count -= run + 1;
    }
    return stored;
}

}  // namespace

int ReadTextLine(TextFile* text, char* line, int size) {
    uint32_t room = size > 1 ? static_cast<uint32_t>(size - 1) : 0;
    uint32_t n = 0;
    bool done = false;
    // Whole runs at a time: at most the room left, cut after an LF or
    // before a Ctrl-Z.  A dropped CR frees room, so a run may be followed
    // by another.
    while (!done && n < room) {
        if (text->pos == text->end && !Refill(text)) break;
        const char* from = text->buffer + text->pos;
        uint32_t count = text->end - text->pos;
        if (count > room - n) count = room - n;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', count));
        if (lf != nullptr) {
            count = static_cast<uint32_t>(lf - from) + 1;
            done = true;
        }
        if (text->ctrlZ >= text->pos && text->ctrlZ - text->pos < count) {
            // Ctrl-Z ends the file: nothing behind it is ever read.
            count = text->ctrlZ - text->pos;
            text->ended = true;
            text->end = text->pos + count;
            done = true;
        }
        n += CopyWithoutCr(from, count, line + n);
        text->pos += count;
    }
    line[n] = '\0';
    return n == 0 ? -1 : static_cast<int>(n);
}

int ReadTextLineInPlace(TextFile* text, char* scratch, int size, const char** line) {
    if (text->pos == text->end) Refill(text);
    char* from = text->buffer + text->pos;
    uint32_t count = TextLineSpan(text, size);
    char* lf = static_cast<char*>(std::memchr(from, '\n', count));
    if (lf != nullptr) {
        uint32_t raw = static_cast<uint32_t>(lf - from) + 1;
        char* cr = static_cast<char*>(std::memchr(from, '\r', raw));
        if (cr == nullptr || cr + 1 == lf) {
            *line = from;
            return TakeTextLine(text, raw);
        }
    }
    *line = scratch;
    return ReadTextLine(text, scratch, size);
}
