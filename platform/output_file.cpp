// SPDX-License-Identifier: MIT
// An output file that replaces its name only once it is whole, the same on
// every system: the checks, the temporary's life and the order of the steps.
// The system calls under it are platform/output_file.h's.
#include "platform/output_file.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// The temporaries that exist now, for a signal that ends the process to
// remove: a copy of each name (the OutputFile may live on a stack), marked
// live only once it is whole.
struct LiveTemporary {
    volatile sig_atomic_t live;
    char name[sizeof OutputFile::temporary];
};
LiveTemporary liveTemporaries[4];

extern "C" void RemoveLiveTemporaries() {
    for (LiveTemporary& t : liveTemporaries)
        if (t.live) RemoveFileName(t.name);
}

void RemoveTemporary(OutputFile* out) {
    if (out->fd >= 0) CloseTemporary(out->fd);
    if (out->temporary[0] != '\0') {
        RemoveFileName(out->temporary);
        NoteGoneTemporary(out->temporary);
    }
    out->fd = -1;
    out->temporary[0] = '\0';
}

}  // namespace

void NoteLiveTemporary(const char* temporary) {
    RemoveOnEndingSignal(RemoveLiveTemporaries);
    for (LiveTemporary& t : liveTemporaries) {
        if (t.live) continue;
        std::memcpy(t.name, temporary, std::strlen(temporary) + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);  // the name before the mark
        t.live = 1;
        return;
    }
}

void NoteGoneTemporary(const char* temporary) {
    for (LiveTemporary& t : liveTemporaries)
        if (t.live && std::strcmp(t.name, temporary) == 0) t.live = 0;
}

Result CreateOutputFile(OutputFile* out, const char* path) {
    out->fd = -1;
    out->failed = false;
    out->temporary[0] = '\0';
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof out->path || !OutputNameReplaceable(path)) {
        out->path[0] = '\0';
        return Result::kFailed;
    }
    std::memcpy(out->path, path, length + 1);
    std::memcpy(out->temporary, path, length);
    return OpenTemporary(out, length) ? Result::kDone : Result::kFailed;
}

Result WriteOutputFile(OutputFile* out, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (!out->failed && size > 0) {
        long n = out->fd >= 0 ? WriteTemporary(out->fd, p, size) : -1;
        if (n <= 0) {
            out->failed = true;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return out->failed ? Result::kFailed : Result::kDone;
}

Result FinishOutputFile(OutputFile* out) {
    if (out->fd < 0) return out->temporary[0] != '\0' && !out->failed ? Result::kDone : Result::kFailed;
    bool ok = !out->failed && SyncTemporary(out->fd);
    ok = CloseTemporary(out->fd) && ok;
    out->fd = -1;
    if (!ok) {
        out->failed = true;
        RemoveTemporary(out);
        return Result::kFailed;
    }
    return Result::kDone;
}

Result CommitOutputFile(OutputFile* out) {
    if (FinishOutputFile(out) != Result::kDone) return Result::kFailed;
    if (!RenameTemporary(out)) {
        out->failed = true;
        RemoveTemporary(out);
        return Result::kFailed;
    }
    NoteGoneTemporary(out->temporary);
    out->temporary[0] = '\0';
    if (!SyncDirectoryOf(out->path)) {
        out->failed = true;
        return Result::kFailed;
    }
    return Result::kDone;
}

void DiscardOutputFile(OutputFile* out) { RemoveTemporary(out); }

void RemoveOutputFile(OutputFile* out) {
    RemoveTemporary(out);
    if (out->path[0] != '\0') RemoveFileName(out->path);
}
