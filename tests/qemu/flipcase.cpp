// SPDX-License-Identifier: MIT
// A name that flips between two device nodes while a program opens it:
// the bytes of the second device must not change.
//
//   flipcase LINK GOOD OTHER RUNS PROGRAM [ARGUMENTS...]
//
// Keeps LINK flipping between a symbolic link to GOOD and one to OTHER
// (each put in place by rename(), so the name always exists), runs PROGRAM
// with its arguments RUNS times (its output dropped), then stops the
// flipping and compares OTHER with what it held before.  Prints "OTHER
// unchanged after RUNS runs" (status 0) or where it changed (status 1).
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The whole device, read past the page cache's copy.
std::string ReadDevice(const char* path) {
    std::string bytes;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    fsync(fd);
    ioctl(fd, BLKFLSBUF, 0);
    char piece[65536];
    ssize_t n;
    while ((n = read(fd, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

[[noreturn]] void Flip(const std::string& link, const char* good, const char* other) {
    const std::string next = link + ".next";
    for (bool toOther = false;; toOther = !toOther) {
        unlink(next.c_str());
        if (symlink(toOther ? other : good, next.c_str()) == 0) rename(next.c_str(), link.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::printf("usage: flipcase LINK GOOD OTHER RUNS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const char* link = argv[1];
    const char* good = argv[2];
    const char* other = argv[3];
    int runs = std::atoi(argv[4]);
    std::string before = ReadDevice(other);
    if (before.empty()) {
        std::printf("can't read %s\n", other);
        return 1;
    }
    pid_t flipper = fork();
    if (flipper == 0) Flip(link, good, other);
    for (int i = 0; i < runs; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execv(argv[5], argv + 5);
            _exit(127);
        }
        int status;
        waitpid(pid, &status, 0);
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    std::string after = ReadDevice(other);
    size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
    if (at == before.size() && after.size() == before.size()) {
        std::printf("%s unchanged after %d runs\n", other, runs);
        return 0;
    }
    std::printf("%s changed: first difference at byte %zu\n", other, at);
    return 1;
}
