// SPDX-License-Identifier: MIT
// fwsim --real-time: a whole update at the drive's own pace, and a key typed
// on a real terminal (a pseudo-terminal here) breaking it as it would break
// the real program.  No time is asserted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

// Run in the samples' folder; fault: a --fault of the drive, or null.
std::vector<std::string> Rehearsal(const char* syncSeconds, const char* fault = nullptr) {
    std::vector<std::string> args = {FWSIM_BIN, "--real-time", "--sync-time", syncSeconds};
    if (fault != nullptr) args.insert(args.end(), {"--fault", fault});
    args.insert(args.end(), {"--", "fwopx", "FW.MOT", "BOOT.MOT", "HEADER.TXT"});
    return args;
}

// Starts a rehearsal (Rehearsal's arguments) in the samples' folder with
// these as its standard input, output and error; every other descriptor in
// close is closed in it.
pid_t StartRehearsal(std::vector<std::string> args, int in, int out, int err, std::vector<int> close) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (int fd : close) ::close(fd);
    if (chdir(kSamples.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    ExecFailed(STDERR_FILENO, argv[0]);
}

}  // namespace

// The key comes while Synchronize keeps the drive busy: "user break",
// status 1, the key eaten and the terminal as it was.
TEST(SimRealTime, KeyOnTheTerminalBreaksTheRun) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Synchronize keeps the drive busy long enough for the key to come in
    // the middle of it however slow the machine is; the key ends it at once.
    pid_t pid = StartRehearsal(Rehearsal("20"), slave, out[1], out[1], {out[0], out[1], master, slave});
    close(out[1]);
    std::string text;
    bool waiting = ReadUntil(out[0], &text, "SynchronizeMicrocodeCommand ", 30);
    if (waiting) {
        EXPECT_EQ(write(master, "k", 1), 1);
    }
    bool ended = waiting && ReadUntil(out[0], &text, "", 30);
    if (!ended) kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(out[0]);
    ASSERT_TRUE(ended) << text;
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_NE(text.find("Verify success\nSynchronizeMicrocodeCommand user break\n"),
              std::string::npos)
        << text;
    // "user break" is the transcript's last line; the advice (standard
    // error, into the same pipe) follows it.
    const std::string end =
        "user break\nthe run was stopped during the commit, which the drive goes on with by "
        "itself: leave it powered for 10 more minutes, then power-cycle it and run fwid\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(TerminalChanges(slave, before), "");
    close(master);
    close(slave);
}

// Standard input that is no terminal is not a keyboard: bytes waiting on it
// break nothing, and the rehearsal completes.
TEST(SimRealTime, WithoutATerminalTheUpdateCompletes) {
    for (const std::string& input : {std::string(), std::string("keys in a pipe\n")}) {
        RunResult r = RunProgram(Rehearsal("1"), kSamples, input);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Verify success\nSynchronizeMicrocodeCommand "), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() < 8 ? 0 : r.out.size() - 8), "success\n");
        EXPECT_EQ(r.err, "");
    }
}

namespace {

// A rehearsal with standard error on a pseudo-terminal of these columns (200
// unless told); standard output there too (same) or into a pipe.  Returns
// what each got.
void RunOnTerminal(std::vector<std::string> args, bool same, std::string* terminal,
                   std::string* out, int* status, unsigned short columns = 200) {
    int master, slave;
    struct winsize size = {};
    size.ws_col = columns;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    int pipeOut[2];
    ASSERT_EQ(pipe(pipeOut), 0);
    int devnull = open("/dev/null", O_RDONLY);
    pid_t pid = StartRehearsal(args, devnull, same ? slave : pipeOut[1], slave,
                               {pipeOut[0], pipeOut[1], master, slave, devnull});
    close(devnull);
    close(slave);
    close(pipeOut[1]);
    bool ended = ReadUntil(master, terminal, "", 60);
    if (!ended) kill(pid, SIGKILL);
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeOut[0], chunk, sizeof chunk)) > 0) out->append(chunk, static_cast<size_t>(n));
    close(pipeOut[0]);
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

// A commit of 4 s: on a terminal's standard error the status line comes
// after 2 s, again each second, and is erased at the end; the transcript on
// standard output is exactly the one without it.  A partial line of the
// transcript on the same terminal is put back after the erase.  Through a
// pipe nothing is shown.
TEST(SimRealTime, StatusLineOnATerminalOnly) {
    const std::string text =
        "committing the new firmware: do not power off or unplug the drive (2 s; the drive may "
        "take up to 180 s)";
    const std::string erase = "\r" + std::string(text.size(), ' ') + "\r";
    std::string terminal, out;
    int status = -1;
    RunOnTerminal(Rehearsal("4"), false, &terminal, &out, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(terminal.rfind("\r" + text, 0), 0u) << terminal;
    EXPECT_NE(terminal.find("(3 s; the drive"), std::string::npos) << terminal;
    ASSERT_GE(terminal.size(), erase.size());
    EXPECT_EQ(terminal.substr(terminal.size() - erase.size()), erase);
    EXPECT_NE(out.find("Verify success\nSynchronizeMicrocodeCommand 4."), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos);

    // One terminal for both: the line the transcript had begun is put back.
    terminal.clear();
    out.clear();
    RunOnTerminal(Rehearsal("4"), true, &terminal, &out, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(terminal.find("Verify success\r\nSynchronizeMicrocodeCommand \r" + text), std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find(erase + "SynchronizeMicrocodeCommand 4."), std::string::npos) << terminal;

    RunResult piped = RunProgram(Rehearsal("3"), kSamples);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    // A Write that waits on its third chunk until the host gives up (10 s):
    // the count of chunks sent, then the line erased before the advice.
    terminal.clear();
    out.clear();
    RunOnTerminal(Rehearsal("1", "write:3:hang"), false, &terminal, &out, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(terminal.rfind("\rwriting 2/128", 0), 0u) << terminal;
    EXPECT_NE(terminal.find("\r" + std::string(13, ' ') + "\rthe drive stopped answering"),
              std::string::npos)
        << terminal;
    EXPECT_NE(out.find("WriteMicrocodeCommand 10."), std::string::npos) << out;
}

// The commit's line on a narrower terminal: the longest form that fits the
// columns but the last, whole words only.
TEST(SimRealTime, StatusLineFitsTheTerminal) {
    const struct {
        unsigned short columns;
        const char* line;
    } cases[] = {
        {80, "committing: do not power off or unplug the drive (2 s; up to 180 s)"},
        {40, "committing: don't power off (2/180 s)"},
    };
    for (const auto& c : cases) {
        std::string terminal, out;
        int status = -1;
        RunOnTerminal(Rehearsal("3"), false, &terminal, &out, &status, c.columns);
        EXPECT_EQ(status, 0) << c.columns;
        EXPECT_EQ(terminal.rfind("\r" + std::string(c.line) + "\r", 0), 0u) << c.columns << ": " << terminal;
        const std::string erase = "\r" + std::string(std::strlen(c.line), ' ') + "\r";
        ASSERT_GE(terminal.size(), erase.size());
        EXPECT_EQ(terminal.substr(terminal.size() - erase.size()), erase) << c.columns;
    }
}
