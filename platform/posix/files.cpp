// SPDX-License-Identifier: MIT
// DOS file services on a POSIX file system: case-insensitive names, inputs
// that are regular files only, and the system calls of the outputs that
// replace their name once whole (their steps are platform/output_file.cpp;
// the lines of a text file are cut in platform/text_file.cpp).  Plain C
// buffers only: the program needs nothing of
// the C++ library.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace {

bool Exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Appends to dir (of capacity PATH_MAX, ending in '/' or empty) the one
// entry of that directory whose name equals name without regard to case.
// False when there is none, more than one, or no room.
bool AppendCaseless(char* dir, const char* name) {
    DIR* d = ::opendir(dir[0] != '\0' ? dir : ".");
    if (d == nullptr) return false;
    char found[NAME_MAX + 1];
    int matches = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name) == 0 && std::strlen(e->d_name) <= NAME_MAX) {
            std::strcpy(found, e->d_name);
            ++matches;
        }
    }
    ::closedir(d);
    size_t used = std::strlen(dir);
    if (matches != 1 || used + std::strlen(found) >= PATH_MAX) return false;
    std::strcpy(dir + used, found);
    return true;
}

// Finds path the way DOS would, part by part: the exact name first, else
// the unique case-insensitive match.  False when some part has neither.
bool ResolveCaseless(const char* path, char* resolved) {
    size_t used = 0;
    resolved[0] = '\0';
    if (path[0] == '/') {
        resolved[used++] = '/';
        resolved[used] = '\0';
    }
    const char* part = path;
    while (*part != '\0') {
        while (*part == '/') ++part;
        if (*part == '\0') break;
        size_t length = std::strcspn(part, "/");
        if (used + length + 1 >= PATH_MAX || length > NAME_MAX) return false;
        char name[NAME_MAX + 1];
        std::memcpy(name, part, length);
        name[length] = '\0';
        std::memcpy(resolved + used, name, length + 1);
        if (!Exists(resolved)) {
            resolved[used] = '\0';
            if (!AppendCaseless(resolved, name)) return false;
        }
        used = std::strlen(resolved);
        part += length;
        if (*part == '/') {
            if (used + 1 >= PATH_MAX) return false;
            resolved[used++] = '/';
            resolved[used] = '\0';
        }
    }
    return true;
}

// The system opens the file (OpenRegularDescriptor); reads wait as usual
// afterwards.
FILE* OpenRegular(const char* path) {
    int fd = OpenRegularDescriptor(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        errno = EINVAL;
    }
    return f;
}

}  // namespace

char** ProgramArguments(char** argv) { return argv; }

FILE* OpenRegularFile(const char* path) { return OpenRegular(path); }

FILE* OpenInputFile(const char* path) {
    FILE* f = OpenRegular(path);
    if (f != nullptr || path[0] == '\0' || errno != ENOENT) return f;
    char resolved[PATH_MAX];
    if (!ResolveCaseless(path, resolved)) return nullptr;
    return OpenRegular(resolved);
}

long FileSize(FILE* file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

bool IsSameFile(const char* output, const char* input) {
    struct stat out, in;
    if (::lstat(output, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    if (::stat(input, &in) != 0) {
        char resolved[PATH_MAX];
        if (input[0] == '\0' || !ResolveCaseless(input, resolved) || ::stat(resolved, &in) != 0)
            return false;
    }
    return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

// ---- outputs (built on in platform/output_file.cpp) --------------------------

namespace {

// Every signal that ends the process blocked but the faults of its own
// instructions, which cannot wait; the mask before goes to before.
bool BlockEndingSignals(sigset_t* before) {
    sigset_t all;
    sigfillset(&all);
    const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
    for (int s : faults) sigdelset(&all, s);
    return ::sigprocmask(SIG_BLOCK, &all, before) == 0;
}

// The directory that holds path, as it names it: everything before its
// last '/', "/" for a name at the root, "." for a bare name.
void ParentOf(const char* path, char* dir, size_t size) {
    const char* slash = std::strrchr(path, '/');
    size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (slash == nullptr || length >= size) {
        std::memcpy(dir, ".", 2);
        return;
    }
    std::memcpy(dir, path, length);
    dir[length] = '\0';
}

}  // namespace

// A directory, device or socket of the output's name is never replaced: a
// directory stays where it is, and a device node (say /dev/null, or a link
// to it) is not ours to turn into a file.
bool OutputNameReplaceable(const char* path) {
    struct stat st;
    // The name itself, or what it leads to when it is a link: a name that
    // lstat cannot find stat cannot find either, and for a name that is no
    // link both say the same.
    if (::lstat(path, &st) != 0) return true;
    if (S_ISLNK(st.st_mode) && ::stat(path, &st) != 0) return true;
    return !(S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
             S_ISSOCK(st.st_mode));
}

bool OpenTemporary(OutputFile* out, size_t length) {
    std::memcpy(out->temporary + length, ".XXXXXX", 8);
    // mkostemp creates with O_EXCL: a name that exists, a link included,
    // is never opened; the file starts with mode 0600.  A signal that would
    // end the process waits until the temporary is noted for removal.
    sigset_t before;
    bool blocked = BlockEndingSignals(&before);
    out->fd = ::mkostemp(out->temporary, O_CLOEXEC);
    if (out->fd >= 0) NoteLiveTemporary(out->temporary);
    else out->temporary[0] = '\0';
    if (blocked) ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return out->fd >= 0;
}

long WriteTemporary(int fd, const void* bytes, size_t size) {
    for (;;) {
        ssize_t n = ::write(fd, bytes, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

// Permissions 0666 less the umask, as a file created in place would have.
bool SyncTemporary(int fd) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
}

bool CloseTemporary(int fd) { return ::close(fd) == 0; }

bool RenameTemporary(const OutputFile* out) { return ::rename(out->temporary, out->path) == 0; }

// A file system that cannot flush a directory (EINVAL) has nothing more to
// do.
bool SyncDirectoryOf(const char* path) {
    char dir[sizeof OutputFile::path];
    ParentOf(path, dir, sizeof dir);
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

void RemoveFileName(const char* path) { ::unlink(path); }  // async-signal-safe

// ---- the history of updates ------------------------------------------------

const char* SystemHistoryPath() {
    static char path[4096];
    const char* const kName = "fwopx/history.jsonl";
    int n = -1;
    if (::geteuid() == 0) {
        n = std::snprintf(path, sizeof path, "/var/lib/%s", kName);
    } else {
        // XDG: a relative XDG_STATE_HOME is to be ignored.
        const char* state = std::getenv("XDG_STATE_HOME");
        const char* home = std::getenv("HOME");
        if (state != nullptr && state[0] == '/')
            n = std::snprintf(path, sizeof path, "%s/%s", state, kName);
        else if (home != nullptr && home[0] == '/')
            n = std::snprintf(path, sizeof path, "%s/.local/state/%s", home, kName);
    }
    return n > 0 && static_cast<size_t>(n) < sizeof path ? path : nullptr;
}

namespace {

// Each missing folder of dir made, with mode; false when one cannot be.
bool MakeFolders(const char* dir, mode_t mode) {
    char part[4096];
    size_t length = std::strlen(dir);
    if (length >= sizeof part) return false;
    for (size_t i = 1; i <= length; ++i) {
        if (i < length && dir[i] != '/') continue;
        std::memcpy(part, dir, i);
        part[i] = '\0';
        if (::mkdir(part, mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

Result OpenAppendFile(AppendFile* file, const char* path, bool folders) {
    file->handle = -1;
    char dir[4096];
    ParentOf(path, dir, sizeof dir);
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const uid_t self = ::geteuid();
    if (name[0] == '\0' || (folders && !MakeFolders(dir, self == 0 ? 0755 : 0700)))
        return Result::kFailed;
    int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folders ? O_NOFOLLOW : 0));
    if (dirFd < 0) return Result::kFailed;
    struct stat st;
    // The system's place is ours alone: a folder someone else may write to
    // could have the file switched under it.
    bool fit = ::fstat(dirFd, &st) == 0 &&
               (!folders || (st.st_uid == self && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0));
    int fd = fit ? ::openat(dirFd, name,
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                O_CLOEXEC,
                            0644)
                 : -1;
    ::close(dirFd);
    if (fd < 0) return Result::kFailed;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != self || st.st_nlink != 1) {
        ::close(fd);
        return Result::kFailed;
    }
    file->handle = fd;
    return Result::kDone;
}

Result AppendToFile(AppendFile* file, const void* bytes, size_t size) {
    if (file->handle < 0) return Result::kFailed;
    const int fd = static_cast<int>(file->handle);
    long n = WriteTemporary(fd, bytes, size);  // the outputs' one write, EINTR retried
    if (n < 0 || static_cast<size_t>(n) != size) return Result::kFailed;
    return ::fsync(fd) == 0 ? Result::kDone : Result::kFailed;
}

void CloseAppendFile(AppendFile* file) {
    if (file->handle >= 0) ::close(static_cast<int>(file->handle));
    file->handle = -1;
}
