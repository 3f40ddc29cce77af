// Raw binary image files.  Both directions move at most 32,768 bytes per
// library call, as the DOS C library's buffers allowed.
#include "image/binfile.h"

#include <cstdio>

#include "platform/platform.h"

namespace {
const uint32_t kPiece = 0x8000;
}

uint32_t ReadBinaryFile(const char* path, DataBuffer* buffer) {
    uint32_t total = 0;
    FILE* file = OpenInputFile(path);
    if (file == nullptr) {
        Print("can't open %s\n", path);
        buffer->length = 0;
        return 0;
    }
    long size = FileSize(file);
    if (size < 0 || static_cast<unsigned long>(size) > buffer->capacity) {
        Print("%s so big\n", path);
        std::fclose(file);
        buffer->length = 0;
        return 0;
    }
    // A piece never asks for more than the room left, so a file that grows
    // after its size was taken cannot run past the storage.
    for (;;) {
        uint32_t room = buffer->capacity - total;
        uint32_t ask = room < kPiece ? room : kPiece;
        size_t got = std::fread(buffer->data + total, 1, ask, file);
        total += static_cast<uint32_t>(got);
        if (got != kPiece) break;
    }
    if (std::ferror(file)) {
        Print("read error %s\n", path);
        total = 0;
    }
    std::fclose(file);
    buffer->length = total;
    return total;
}

uint32_t WriteBinaryFile(const char* path, DataBuffer* buffer) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        Print("can't open %s\n", path);
        return 0;
    }
    uint32_t remaining = buffer->length;
    uint32_t written = 0;
    bool failed = false;
    while (written < buffer->length) {
        uint32_t piece = remaining <= kPiece ? remaining : kPiece;
        size_t put = std::fwrite(buffer->data + written, 1, piece, file);
        written += static_cast<uint32_t>(put);
        remaining -= static_cast<uint32_t>(put);
        if (put != piece) {
            failed = true;
            break;
        }
    }
    // Only a regular file is a partial output to delete: a device or pipe
    // named as output stays where it is.
    bool regular = FileSize(file) >= 0;
    // The last buffered bytes reach the disk only here: a full disk shows
    // up as a failed flush or close, and is a write error like any other.
    int flushed = std::fflush(file);
    int closed = std::fclose(file);
    if (!failed && (flushed != 0 || closed != 0)) failed = true;
    if (failed) {
        Print("write error %s\n", path);
        written = 0;
    }
    if (written == 0 && regular) std::remove(path);
    return written;
}
