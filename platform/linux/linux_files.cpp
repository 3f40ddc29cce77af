// SPDX-License-Identifier: MIT
// What only Linux has of the files: the open of a regular file that looks
// the name up once (O_PATH) and reads the very file examined
// (/proc/self/fd).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/posix.h"

namespace {

// Only a regular file is an input, and no device is ever opened (opening
// one can act on it).  The name is looked up once, with O_PATH, which
// opens nothing; only when that is a regular file is it opened for reading,
// through /proc/self/fd, so that the file read is the very file examined
// even when the name is changed in between.  Without /proc the name is
// opened again, a link not followed, and must be the same file.  The open
// does not wait: a FIFO would keep a plain open() waiting for ever.
int ReopenRegular(int pathFd, const char* path, const struct stat* examined) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", pathFd);
    int fd = ::open(self, flags);
    if (fd < 0 && errno == ENOENT) fd = ::open(path, flags | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    st.st_dev != examined->st_dev || st.st_ino != examined->st_ino)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

int OpenRegularDescriptor(const char* path) {
    int pathFd = ::open(path, O_PATH | O_CLOEXEC);
    if (pathFd < 0) return -1;
    struct stat st;
    int fd = -1;
    if (::fstat(pathFd, &st) == 0 && S_ISREG(st.st_mode)) fd = ReopenRegular(pathFd, path, &st);
    ::close(pathFd);
    // Reads wait again: of the status flags the open set, only O_NONBLOCK
    // is one that F_SETFL changes, and it goes.
    if (fd >= 0 && ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) errno = EINVAL;
    return fd;
}
