// fwsim --real-time: a whole update at the drive's own pace, and a key typed
// on a real terminal (a pseudo-terminal here) breaking it as it would break
// the real program.  No time is asserted.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

// Run in the samples' folder (fwopx reads a leading '/' as an option).
std::vector<std::string> Rehearsal(const char* syncSeconds) {
    return {FWSIM_BIN, "--real-time", "--sync-time", syncSeconds, "--", "fwopx",
            "FW.MOT", "BOOT.MOT", "HEADER.TXT"};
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
    std::vector<std::string> args = Rehearsal("20");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(master);
        close(slave);
        if (chdir(kSamples.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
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
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Verify success\nSynchronizeMicrocodeCommand "), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 8), "success\n");
        EXPECT_EQ(r.err, "");
    }
}
