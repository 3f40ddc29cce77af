// SPDX-License-Identifier: MIT
// The Linux platform layer: refused port access, the keyboard on standard
// input, the terminal mode and its restoring, the time of day.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "tests/support/run.h"

namespace {

struct RefusalCase {
    const char* op;
    const char* port;
    const char* named;
};

class PortRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PortRefused, OneLineNamingThePortAndStatusOne) {
    const RefusalCase& c = GetParam();
    RunResult r = RunProgram({PROBE_BIN, "port", c.op, c.port}, "");
    EXPECT_EQ(r.out, std::string("can't access I/O port ") + c.named +
                         ": root (CAP_SYS_RAWIO) is needed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortRefused,
    ::testing::Values(RefusalCase{"r8", "177", "0x177"}, RefusalCase{"w8", "1F6", "0x1F6"},
                      RefusalCase{"r16", "170", "0x170"}, RefusalCase{"w16", "174", "0x174"},
                      RefusalCase{"r16", "3FF", "0x3FF"},  // the word reaches 0x400
                      RefusalCase{"r8", "4F7", "0x4F7"},   // beyond ioperm's old reach
                      RefusalCase{"w16", "FFFF", "0xFFFF"},
                      // the channel's eight ports asked for at once, before any access
                      RefusalCase{"grant", "170", "0x170"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
        return std::string(param.param.op) + "_" + param.param.port;
    });

// The system machine's keyboard.
int KeyWaiting() { return MachineKeyWaiting(SystemMachine()); }
int ReadKeyNoEcho() { return MachineReadKey(SystemMachine()); }

// Runs f with standard input replaced by fd (closed when fd is -1).
template <typename F>
int WithStdin(int fd, F f) {
    int saved = dup(STDIN_FILENO);
    if (fd >= 0)
        dup2(fd, STDIN_FILENO);
    else
        close(STDIN_FILENO);
    int result = f();
    dup2(saved, STDIN_FILENO);
    close(saved);
    return result;
}

TEST(Keyboard, OnlyWaitingBytesAreKeys) {
    int devnull = open("/dev/null", O_RDONLY);
    EXPECT_EQ(WithStdin(devnull, KeyWaiting), 0) << "/dev/null";
    close(devnull);
    EXPECT_EQ(WithStdin(-1, KeyWaiting), 0) << "closed";

    int empty[2];
    ASSERT_EQ(pipe(empty), 0);
    EXPECT_EQ(WithStdin(empty[0], KeyWaiting), 0) << "empty pipe, writer open";
    close(empty[1]);
    EXPECT_EQ(WithStdin(empty[0], KeyWaiting), 0) << "empty pipe at its end";
    close(empty[0]);

    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], "xy", 2), 2);
    EXPECT_EQ(WithStdin(keys[0], [] {
        // The test does not consume: still waiting after it.
        int first = KeyWaiting() && KeyWaiting();
        int x = ReadKeyNoEcho();
        int second = KeyWaiting();
        int y = ReadKeyNoEcho();
        return first << 24 | x << 16 | second << 8 | (y == 'y' && !KeyWaiting());
    }),
              1 << 24 | 'x' << 16 | 1 << 8 | 1);
    close(keys[0]);
    close(keys[1]);
}

TEST(Keyboard, PipedKeyIsAUserBreak) {
    RunResult r = RunProgram({PROBE_BIN, "ticks"}, "", "abc");
    EXPECT_EQ(r.out, "user break\n");
    EXPECT_EQ(r.status, 1);
    r = RunProgram({PROBE_BIN, "ticks"}, "");
    EXPECT_EQ(r.out, "no key\n");
    EXPECT_EQ(r.status, 0);
}

struct TerminalEnd {
    const char* name;
    const char* mode;
    bool typeKey;
    int signal;
    int status;
    const char* tail;
};

// Starts the probe in mode with one argument: standard input from input
// (as it is when -1), standard output into a pipe whose reading end goes to
// *out, the descriptors in closed closed in the probe, and no core file
// (SIGQUIT would leave one).  session: the probe leads a session of its
// own whose controlling terminal is input, so that the keys typed there
// and its hang-up send their signals as a terminal does.  The probe's pid,
// or -1.
pid_t StartProbe(const char* mode, const char* argument, int input,
                 std::initializer_list<int> closed, int* out, bool session = false) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (input >= 0) dup2(input, STDIN_FILENO);
        if (session && (setsid() < 0 || ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0)) _exit(126);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        for (int fd : closed) close(fd);
        execl(PROBE_BIN, PROBE_BIN, mode, argument, static_cast<char*>(nullptr));
        ExecFailed(STDOUT_FILENO, PROBE_BIN);
    }
    close(pipeEnds[1]);
    *out = pipeEnds[0];
    return pid;
}

// Reads the probe's output to its end when ready (five seconds at most),
// else kills the probe, and waits for it; true when it ended by itself.
bool EndProbe(bool ready, pid_t pid, int out, std::string* text, int* wstatus) {
    bool ended = ready && ReadUntil(out, text, "", 5);
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, wstatus, 0);
    close(out);
    return ended;
}

class TerminalRestored : public ::testing::TestWithParam<TerminalEnd> {};

TEST_P(TerminalRestored, OnEveryWayOut) {
    const TerminalEnd& c = GetParam();
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_EQ(before.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    int out;
    pid_t pid = StartProbe("tty", c.mode, slave, {master, slave}, &out);
    ASSERT_GT(pid, 0);
    std::string text;
    bool ready = ReadUntil(out, &text, "ready\n", 5);
    if (ready && c.signal != 0) kill(pid, c.signal);
    if (ready && c.typeKey) {
        // after a signal that must not end the process: give it the time
        // to arrive first
        if (c.signal != 0) usleep(200000);
        EXPECT_EQ(write(master, "q", 1), 1);
    }
    int wstatus = 0;
    bool ended = EndProbe(ready, pid, out, &text, &wstatus);
    EXPECT_TRUE(ended);
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text, std::string("icanon=0 echo=0\n") + c.tail);
    EXPECT_EQ(TerminalChanges(slave, before), "");
    close(master);
    close(slave);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalRestored,
    ::testing::Values(TerminalEnd{"ReturnFromMain", "return", false, 0, 0, "ready\n"},
                      TerminalEnd{"ExitProcess", "exit", false, 0, 0, "ready\n"},
                      TerminalEnd{"UserBreak", "wait", true, 0, 1, "ready\nuser break\n"},
                      TerminalEnd{"Sigint", "wait", false, SIGINT, 128 + SIGINT, "ready\n"},
                      TerminalEnd{"Sigterm", "wait", false, SIGTERM, 128 + SIGTERM, "ready\n"},
                      TerminalEnd{"Sighup", "wait", false, SIGHUP, 128 + SIGHUP, "ready\n"},
                      TerminalEnd{"Sigquit", "wait", false, SIGQUIT, 128 + SIGQUIT, "ready\n"},
                      TerminalEnd{"Sigalrm", "wait", false, SIGALRM, 128 + SIGALRM, "ready\n"},
                      TerminalEnd{"Sigusr1", "wait", false, SIGUSR1, 128 + SIGUSR1, "ready\n"},
                      // ignored: the run goes on until the key
                      TerminalEnd{"Sigpipe", "wait", true, SIGPIPE, 1, "ready\nuser break\n"},
                      // held while a run talks to the drive: a user break at
                      // the next command boundary
                      TerminalEnd{"HeldSigint", "hold", false, SIGINT, 1, "ready\nuser break\n"},
                      TerminalEnd{"HeldSigterm", "hold", false, SIGTERM, 1, "ready\nuser break\n"},
                      TerminalEnd{"HeldSighup", "hold", false, SIGHUP, 1, "ready\nuser break\n"},
                      TerminalEnd{"HeldSigquit", "hold", false, SIGQUIT, 1, "ready\nuser break\n"},
                      TerminalEnd{"HeldSigusr1", "hold", false, SIGUSR1, 128 + SIGUSR1, "ready\n"},
                      // the wait for a drive's answer: a key or a held
                      // signal ends it at once
                      TerminalEnd{"KeyInADriveWait", "drive", true, 0, 1, "ready\nuser break\n"},
                      TerminalEnd{"HeldSigintInADriveWait", "drive", false, SIGINT, 1,
                                  "ready\nuser break\n"},
                      TerminalEnd{"HeldSigtermInADriveWait", "drive", false, SIGTERM, 1,
                                  "ready\nuser break\n"},
                      // the minute's wait for a drive to answer after the
                      // commit: a key or a held signal ends it at once, and
                      // the update stays complete
                      TerminalEnd{"KeyInTheWaitAfterTheCommit", "pause", true, 0, 0,
                                  "ready\nthe drive has not answered since the commit: power-cycle it, then run fwid\n"},
                      TerminalEnd{"HeldSigintInTheWaitAfterTheCommit", "pause", false, SIGINT, 0,
                                  "ready\nthe drive has not answered since the commit: power-cycle it, then run fwid\n"}),
    [](const ::testing::TestParamInfo<TerminalEnd>& param) { return param.param.name; });

// A signal that ends the process while an output is being written takes
// the output's temporary with it: no NAME.XXXXXX is left beside the name,
// and the name itself is not made.  A signal ignored when the output began
// (SIGPIPE, as every run ignores it) stays ignored: the one after it ends
// the process.
class OutputOnSignal : public ::testing::TestWithParam<std::vector<int>> {};

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST_P(OutputOnSignal, LeavesNoTemporary) {
    TempDir dir;
    int out;
    pid_t pid = StartProbe("output", (dir / "BOOT.bin").c_str(), -1, {}, &out);
    ASSERT_GT(pid, 0);
    std::string text;
    bool ready = ReadUntil(out, &text, "ready\n", 5);
    for (size_t i = 0; ready && i < GetParam().size(); ++i) {
        if (i > 0) usleep(100000);
        kill(pid, GetParam()[i]);
    }
    int wstatus = 0;
    bool ended = EndProbe(ready, pid, out, &text, &wstatus);
    EXPECT_TRUE(ended) << text;
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == GetParam().back());
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, OutputOnSignal,
                         ::testing::Values(std::vector<int>{SIGINT}, std::vector<int>{SIGTERM},
                                           std::vector<int>{SIGHUP}, std::vector<int>{SIGQUIT},
                                           std::vector<int>{SIGUSR1}, std::vector<int>{SIGALRM},
                                           std::vector<int>{SIGPIPE, SIGTERM}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& param) {
                             std::string name;
                             for (int s : param.param) name += sigabbrev_np(s);
                             return name;
                         });

// The same for the signals a terminal sends (si_code SI_KERNEL, not
// SI_USER): a key typed on it, or its hang-up, ends the process by that
// signal, the temporary goes, and the old file of the output's name stays
// as it was.
struct TerminalSignal {
    const char* name;
    const char* typed;  // null: the terminal hangs up
    int signal;
};

class OutputOnTerminalSignal : public ::testing::TestWithParam<TerminalSignal> {};

TEST_P(OutputOnTerminalSignal, EndsByItAndKeepsTheOldFile) {
    const TerminalSignal& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "BOOT.bin", "old");
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out;
    pid_t pid = StartProbe("output", (dir / "BOOT.bin").c_str(), slave, {master, slave}, &out, true);
    ASSERT_GT(pid, 0);
    std::string text;
    bool ready = ReadUntil(out, &text, "ready\n", 5);
    if (ready && c.typed != nullptr) {
        EXPECT_EQ(write(master, c.typed, 1), 1);
    }
    if (ready && c.typed == nullptr) close(master);
    int wstatus = 0;
    EXPECT_TRUE(EndProbe(ready, pid, out, &text, &wstatus)) << text;
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == c.signal) << wstatus;
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"BOOT.bin"});
    EXPECT_EQ(ReadFileBytes(dir / "BOOT.bin"), "old");
    if (c.typed != nullptr) close(master);
    close(slave);
}

INSTANTIATE_TEST_SUITE_P(Ends, OutputOnTerminalSignal,
                         ::testing::Values(TerminalSignal{"CtrlC", "\x03", SIGINT},
                                           TerminalSignal{"CtrlBackslash", "\x1c", SIGQUIT},
                                           TerminalSignal{"HangUp", nullptr, SIGHUP}),
                         [](const ::testing::TestParamInfo<TerminalSignal>& param) {
                             return param.param.name;
                         });

// SIGTERM at random moments while outputs are made and given up: whenever
// it comes, even while a temporary is being created, none is left.
TEST(OutputOnSignal, RandomMomentsLeaveNoTemporary) {
    unsigned seed = 12345;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        TempDir dir;
        int out;
        pid_t pid = StartProbe("churn", (dir / "BOOT.bin").c_str(), -1, {}, &out);
        ASSERT_GT(pid, 0);
        std::string text;
        bool ready = ReadUntil(out, &text, "ready\n", 5);
        seed = seed * 1103515245u + 12345u;
        if (ready) usleep(1000 + (seed >> 16) % 20000);
        if (ready) kill(pid, SIGTERM);
        int wstatus = 0;
        EXPECT_TRUE(EndProbe(ready, pid, out, &text, &wstatus)) << text;
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << wstatus;
        EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{});
    }
}

// Starts the probe as a shell with job control would: a session whose
// controlling terminal is input, led by a small process that puts the
// probe into a process group of its own in the foreground (a stop signal
// reaches only a group whose parent is in the session), prints "pid N" and
// ends with the probe's status (128 + signal for a signal).  Returns the
// leader's pid, or -1.
pid_t StartProbeAsJob(const char* mode, const char* argument, int input,
                      std::initializer_list<int> closed, int* out) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t leader = fork();
    if (leader == 0) {
        dup2(input, STDIN_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        for (int fd : closed) close(fd);
        if (setsid() < 0 || ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0) _exit(126);
        signal(SIGTTOU, SIG_IGN);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            while (tcgetpgrp(STDIN_FILENO) != getpid()) usleep(1000);
            signal(SIGTTOU, SIG_DFL);
            execl(PROBE_BIN, PROBE_BIN, mode, argument, static_cast<char*>(nullptr));
            ExecFailed(STDOUT_FILENO, PROBE_BIN);
        }
        setpgid(job, job);
        std::printf("pid %d\n", static_cast<int>(job));
        std::fflush(stdout);
        tcsetpgrp(STDIN_FILENO, job);
        int status = 0;
        waitpid(job, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(pipeEnds[1]);
    *out = pipeEnds[0];
    return leader;
}

// The state letter /proc shows for pid ('T' stopped), once it is want or
// two seconds have passed.
char StateOf(pid_t pid, char want) {
    char state = '?';
    for (int i = 0; i < 200 && state != want; ++i) {
        if (i > 0) usleep(10000);
        std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size()) state = stat[paren + 2];
    }
    return state;
}

// A drive becoming ready is given a second before it is asked again: the
// process sleeps once in it, however it waits for a key and a held signal
// (not in slices that wake it twenty times).
TEST(TerminalRestored, ThePauseForADriveBecomingReadyIsOneWait) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out;
    pid_t pid = StartProbe("tty", "count", slave, {master, slave}, &out);
    ASSERT_GT(pid, 0);
    std::string text;
    int wstatus = 0;
    EXPECT_TRUE(EndProbe(ReadUntil(out, &text, "ready\n", 5), pid, out, &text, &wstatus));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    unsigned ticks = 0;
    long slept = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "icanon=0 echo=0\nready\nready after %u ticks, slept %ld times", &ticks,
                          &slept), 2)
        << text;
    EXPECT_GE(ticks, 100u);
    EXPECT_LT(ticks, 500u);
    // one wait, and a spare for the scheduler
    EXPECT_GE(slept, 1);
    EXPECT_LE(slept, 2);
    close(master);
    close(slave);
}

// Ctrl-Z and fg: the terminal as it was while the process is stopped,
// single-key mode again once it goes on, so that a key is a user break
// and is not echoed.
TEST(TerminalRestored, WhileStoppedAndSingleKeyAgainOnContinue) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int out = -1;
    pid_t leader = StartProbeAsJob("tty", "wait", slave, {master, slave}, &out);
    ASSERT_GT(leader, 0);
    std::string text;
    bool ready = ReadUntil(out, &text, "ready\n", 5);
    pid_t probe = ready ? std::atoi(text.c_str() + 4) : 0;
    int wstatus = 0;
    if (ready && probe > 0) {
        EXPECT_EQ(write(master, "\x1a", 1), 1);  // Ctrl-Z
        EXPECT_EQ(StateOf(probe, 'T'), 'T');
        EXPECT_EQ(TerminalChanges(slave, before), "");
        kill(probe, SIGCONT);  // fg
        struct termios now = before;
        for (int i = 0; i < 200 && (now.c_lflag & (ICANON | ECHO)) != 0; ++i) {
            usleep(10000);
            tcgetattr(slave, &now);
        }
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(write(master, "q", 1), 1);
    }
    EXPECT_TRUE(EndProbe(ready, leader, out, &text, &wstatus));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1) << wstatus;
    EXPECT_EQ(text, "pid " + std::to_string(probe) + "\nicanon=0 echo=0\nready\nuser break\n");
    EXPECT_EQ(TerminalChanges(slave, before), "");
    // nothing echoed: the terminal sent no byte back
    fcntl(master, F_SETFL, O_NONBLOCK);
    char echoed[16];
    ssize_t n = read(master, echoed, sizeof echoed);
    EXPECT_LE(n, 0) << std::string(echoed, n > 0 ? static_cast<size_t>(n) : 0);
    close(master);
    close(slave);
}

// A name that flips between a regular file and a link to a FIFO while it
// is opened as an input: the FIFO is never opened (inotify reports every
// open of it), and what is read is the regular file.
TEST(Inputs, ANameFlippingToALinkNeverOpensWhatItLinksTo) {
    TempDir dir;
    const std::string fifo = dir / "fifo", name = dir / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFileBytes(dir / "regular", "x");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        const std::string next = dir / "next";
        for (bool link = false; !stop; link = !link) {
            int made = link ? symlink(fifo.c_str(), next.c_str())
                            : ::link((dir / "regular").c_str(), next.c_str());
            if (made == 0) rename(next.c_str(), name.c_str());
        }
    });
    int opened = 0;
    for (int i = 0; i < 20000; ++i) {
        FILE* f = OpenRegularFile(name.c_str());
        if (f == nullptr) continue;
        ++opened;
        EXPECT_EQ(std::fgetc(f), 'x');
        std::fclose(f);
    }
    stop = true;
    flipper.join();
    EXPECT_GT(opened, 0);
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO was opened";
    close(watch);
}

// Runs the probe's drop (mode "drop" or "sgdrop") plainly and, as root,
// as if started through sudo: the capabilities left are exactly kept (as
// /proc prints the sets, for root; none for anyone else), none can come back,
// and through sudo it is the user who ran sudo, so the files it makes are
// that user's.
void CheckDrop(const char* mode, const std::string& kept) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        unsigned id;  // expected uid and gid
    };
    unsigned self = getuid();
    std::vector<Case> cases = {{"plain", {}, self}};
    if (self == 0) cases.push_back({"sudo", {"SUDO_UID=65534", "SUDO_GID=65533"}, 65534});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        std::vector<std::string> argv = {"/usr/bin/env"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {PROBE_BIN, mode, "made.txt"});
        RunResult r = RunProgram(argv, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        unsigned gid = c.env.empty() ? getgid() : 65533;
        std::string ids = std::to_string(c.env.empty() ? self : c.id);
        std::string gids = std::to_string(gid);
        EXPECT_NE(r.out.find("Uid:\t" + ids + "\t" + ids + "\t" + ids + "\t" + ids + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Gid:\t" + gids + "\t" + gids + "\t" + gids + "\t" + gids + "\n"), std::string::npos) << r.out;
        const std::string held = self == 0 ? kept : "0000000000000000";
        for (const char* set : {"CapInh", "CapAmb"})
            EXPECT_NE(r.out.find(std::string(set) + ":\t0000000000000000\n"), std::string::npos) << set;
        for (const char* set : {"CapPrm", "CapEff"})
            EXPECT_NE(r.out.find(std::string(set) + ":\t" + held + "\n"), std::string::npos) << set << r.out;
        if (self == 0) {
            EXPECT_NE(r.out.find("CapBnd:\t" + kept + "\n"), std::string::npos) << r.out;
            if (!c.env.empty()) {
                EXPECT_NE(r.out.find("Groups:\t65533"), std::string::npos) << r.out;
            }
        }
        EXPECT_NE(r.out.find("NoNewPrivs:\t1\n"), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat((dir / "made.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.env.empty() ? self : c.id);
        EXPECT_EQ(st.st_gid, gid);
    }
}

// Once the ports are granted the process keeps no capability at all.
TEST(Privileges, AllCapabilitiesDroppedAndTheSudoUserTakenOn) {
    CheckDrop("drop", "0000000000000000");
}

// Before an SG node is opened: all but CAP_DAC_OVERRIDE (1), to open a node
// that belongs to root, and CAP_SYS_RAWIO (17), for the vendor commands.
TEST(Privileges, BeforeAnSgNodeOnlyWhatTheNodeNeedsStays) {
    CheckDrop("sgdrop", "0000000000020002");
}

}  // namespace
