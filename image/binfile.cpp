// SPDX-License-Identifier: MIT
// Raw binary image files.  Both directions move at most 32,768 bytes per
// library call, as the DOS C library's buffers allowed.
#include "image/binfile.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {
const uint32_t kPiece = 0x8000;
}

Result ReadBinaryFile(const char* path, DataBuffer* buffer) {
    FILE* file = OpenInputFile(path);
    if (file == nullptr) {
        Print("can't open %s\n", ShownName(path).text);
        buffer->length = 0;
        return Result::kFailed;
    }
    return ReadOpenBinaryFile(file, path, buffer);
}

Result ReadOpenBinaryFile(FILE* file, const char* path, DataBuffer* buffer,
                          const TextFile* start) {
    uint32_t total = 0;
    long size = FileSize(file);
    if (size < 0 || static_cast<unsigned long>(size) > buffer->capacity) {
        Print("%s so big\n", ShownName(path).text);
        std::fclose(file);
        buffer->length = 0;
        return Result::kFailed;
    }
    bool more = true;
    if (start != nullptr) {
        total = start->filled < buffer->capacity ? start->filled : buffer->capacity;
        std::memcpy(buffer->data, start->buffer, total);
        more = !start->drained;
    }
    // A piece never asks for more than the room left, so a file that grows
    // after its size was taken cannot run past the storage.
    while (more) {
        uint32_t room = buffer->capacity - total;
        uint32_t ask = room < kPiece ? room : kPiece;
        size_t got = std::fread(buffer->data + total, 1, ask, file);
        total += static_cast<uint32_t>(got);
        more = got == kPiece;
    }
    if (std::ferror(file)) {
        Print("read error %s\n", ShownName(path).text);
        total = 0;
    }
    std::fclose(file);
    buffer->length = total;
    return total != 0 ? Result::kDone : Result::kFailed;
}

Result WriteBinaryFile(const char* path, DataBuffer* buffer) {
    OutputFile file;
    if (CreateOutputFile(&file, path) != Result::kDone) {
        Print("can't open %s\n", ShownName(path).text);
        return Result::kFailed;
    }
    uint32_t written = 0;
    bool failed = false;
    while (!failed && written < buffer->length) {
        uint32_t remaining = buffer->length - written;
        uint32_t piece = remaining <= kPiece ? remaining : kPiece;
        failed = WriteOutputFile(&file, buffer->data + written, piece) != Result::kDone;
        if (!failed) written += piece;
    }
    // The old file of that name is replaced only by a whole new one.  A
    // full disk shows up here as well, as a failed write, flush or rename.
    if (!failed && written != 0 && CommitOutputFile(&file) == Result::kDone) return Result::kDone;
    if (written != 0 || failed) Print("write error %s\n", ShownName(path).text);
    // A failed or empty output leaves no file of its name: not the new one,
    // and not an old one that would pass for this run's output.
    RemoveOutputFile(&file);
    return Result::kFailed;
}
