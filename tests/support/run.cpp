// SPDX-License-Identifier: MIT
#include "tests/support/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

// Starts programs for the tests, collects what they print, and prepares and inspects files and
// terminals around them. RunProgram forks with three pipes; the child turns into the program or
// exits with an error status, while the parent writes the input and reads both outputs at the same
// time, then reaps the child. Slurp owns the descriptor it is given: it reads to the end of the
// stream or an error, then closes it. A pipe, scratch directory or planted file that can't be made
// aborts the test process.
std::string Slurp(int fd) {
    std::string text;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

// Leaves by _exit, since exit would run the parent's handlers and flush output buffers copied by
// fork. errno is read first, before a write can change it.
void ExecFailed(int fd, const char* path) {
    const char* why = std::strerror(errno);
    for (const char* part : {"can't run ", path, ": ", why, "\n"}) {
        if (::write(fd, part, std::strlen(part)) < 0) break;
    }
    ::_exit(127);
}

// argv must not be empty, and argv[0] needs a path, since execv does not search PATH; a relative
// one is resolved after the change to cwd.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& stdinData) {
    // A program may end without reading all of its input: that must not
    // kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int outPipe[2], errPipe[2], inPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0) std::abort();
    // Input that fits the pipe is there before the program starts, so a
    // program that tests for waiting input at once sees all of it.
    size_t early = stdinData.size() <= 4096 ? stdinData.size() : 0;
    // Nothing reads yet, so a larger input could block here for ever; it is left whole to the
    // feeder thread.
    if (early > 0 && ::write(inPipe[1], stdinData.data(), early) != static_cast<ssize_t>(early))
        std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (stdinData.empty()) {
            int devnull = ::open("/dev/null", O_RDONLY);
            ::dup2(devnull, 0);
        } else {
            ::dup2(inPipe[0], 0);
        }
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]); ::close(errPipe[0]); ::close(inPipe[1]);
        ::signal(SIGPIPE, SIG_DFL);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // No program a test starts keeps the machine's history of updates.
        ::setenv("FWOPX_NO_HISTORY", "1", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ExecFailed(2, args[0]);
    }
    ::close(outPipe[1]); ::close(errPipe[1]); ::close(inPipe[0]);
    // Closing the write end gives the program its end of input. If it quits early, write fails
    // with EPIPE and the loop stops.
    std::thread feeder([&] {
        size_t done = early;
        while (done < stdinData.size()) {
            ssize_t n = ::write(inPipe[1], stdinData.data() + done, stdinData.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(inPipe[1]);
    });
    std::string err;
    // Read on a thread of its own: a program that fills the error pipe while the parent waits on
    // standard output would otherwise hang both.
    std::thread errReader([&] { err = Slurp(errPipe[0]); });
    RunResult result;
    result.out = Slurp(outPipe[0]);
    errReader.join();
    feeder.join();
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A program ended by SIGTERM (15) gives 143.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.err = err;
    return result;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fwopx-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Nothing more to do: a left-over directory under /tmp harms no test.
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// stat follows links, so a dangling link counts as missing.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any kind but "link" and "fifo" makes a directory, and a path that already exists aborts.
void Plant(const std::string& kind, const std::string& path, const std::string& target) {
    int r = kind == "link" ? ::symlink(target.c_str(), path.c_str())
            : kind == "fifo" ? ::mkfifo(path.c_str(), 0666)
                             : ::mkdir(path.c_str(), 0755);
    if (r != 0) std::abort();
}

bool ReadUntil(int fd, std::string* text, const std::string& until, int seconds) {
    while (until.empty() || text->find(until) == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        // The limit holds for each wait, not for the whole: output that keeps trickling in starts
        // it afresh.
        if (::poll(&p, 1, seconds * 1000) <= 0) return false;
        char chunk[256];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // With no text to wait for, the end of the stream is success, and a read error counts as
        // that end.
        if (n <= 0) return until.empty();
        text->append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string TerminalChanges(int fd, const struct termios& before) {
    std::string changes;
    struct termios after;
    if (::tcgetattr(fd, &after) != 0) return "no terminal";
    if (after.c_lflag != before.c_lflag) changes += "local modes changed; ";
    int pending = -1;
    if (::ioctl(fd, FIONREAD, &pending) != 0 || pending != 0) changes += "a typed key is left unread";
    return changes;
}
