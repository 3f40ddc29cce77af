// SPDX-License-Identifier: MIT
// Runs a program under ptrace and says what system calls it made on the SG
// node it opened, per command sent there: how it waits for the drive.
//
//   syscount [--times] PROGRAM [args]
//   syscount --wall PROGRAM [args]
//
// Prints, after the program's own output and its exit status:
//   node calls per command: write W poll P read R
//   polls that timed out: T
// and with --times the other calls on the node, the program's wall time and
// its system calls of every kind per command (figures that differ from run
// to run or from one version to the next).  --wall runs the program
// untraced and prints only its wall time.  A command is a
// write() of a request to the node; a poll is one whose first descriptor
// is the node.  x86-64 Linux only.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Counts {
    uint64_t writes, polls, reads, other;  // on the node
    uint64_t timedOut;                     // polls of any kind that returned 0
    uint64_t all;                          // every call while the node was open
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Bytes of the traced process's memory; false when they cannot be read.
bool Peek(pid_t pid, uint64_t at, void* into, size_t size) {
    iovec local = {into, size};
    iovec remote = {reinterpret_cast<void*>(at), size};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool IsPoll(uint64_t call) { return call == SYS_poll || call == SYS_ppoll; }

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool times = argc > 1 && std::strcmp(argv[1], "--times") == 0;
    bool wallOnly = argc > 1 && std::strcmp(argv[1], "--wall") == 0;
    if (times || wallOnly) ++first;
    if (first >= argc) {
        std::printf("usage: syscount [--times|--wall] PROGRAM [args]\n");
        return 2;
    }
    std::fflush(stdout);
    double started = Now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!wallOnly) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            raise(SIGSTOP);
        }
        execv(argv[first], argv + first);
        _exit(127);
    }
    int status;
    if (wallOnly) {
        if (waitpid(pid, &status, 0) != pid) return 2;
        std::printf("---- untraced status %d\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::printf("wall time: %.0f ms\n", (Now() - started) * 1e3);
        return 0;
    }
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 2;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
    Counts c = {};
    int node = -1;
    bool inCall = false;
    uint64_t call = 0, arg0 = 0;
    int pass = 0;  // the signal to hand on at the next resume
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0)
            break;
        pass = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
            continue;
        }
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
        if (!inCall) {
            inCall = true;
            call = regs.orig_rax;
            arg0 = regs.rdi;
            continue;
        }
        inCall = false;
        int64_t result = static_cast<int64_t>(regs.rax);
        if (node >= 0) ++c.all;
        if (call == SYS_openat && result >= 0) {
            // What the new descriptor is, whatever name opened it (a path
            // under /proc/self/fd too).
            char link[64], path[64] = {};
            std::snprintf(link, sizeof link, "/proc/%d/fd/%lld", pid, static_cast<long long>(result));
            if (readlink(link, path, sizeof path - 1) > 0 && std::strncmp(path, "/dev/sg", 7) == 0)
                node = static_cast<int>(result);
            continue;
        }
        if (IsPoll(call)) {
            if (result == 0) ++c.timedOut;
            int firstFd = -1;
            if (node >= 0 && Peek(pid, arg0, &firstFd, sizeof firstFd) && firstFd == node) ++c.polls;
            continue;
        }
        if (node < 0 || static_cast<int>(arg0) != node) continue;
        if (call == SYS_write) ++c.writes;
        else if (call == SYS_read) ++c.reads;
        else if (call == SYS_close) node = -1;
        else ++c.other;
    }
    double wall = Now() - started;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("---- traced status %d\n", code);
    double commands = c.writes > 0 ? static_cast<double>(c.writes) : 1;
    std::printf("commands on the node: %llu\n", static_cast<unsigned long long>(c.writes));
    std::printf("node calls per command: write %.2f poll %.2f read %.2f\n",
                static_cast<double>(c.writes) / commands, static_cast<double>(c.polls) / commands,
                static_cast<double>(c.reads) / commands);
    std::printf("polls that timed out: %llu\n", static_cast<unsigned long long>(c.timedOut));
    if (times) {
        std::printf("other calls on the node (opening it, closing it): %llu\n",
                    static_cast<unsigned long long>(c.other));
        std::printf("system calls per command while the node was open: %.2f\n",
                    static_cast<double>(c.all) / commands);
        std::printf("wall time (traced): %.0f ms\n", wall * 1e3);
    }
    return 0;
}
