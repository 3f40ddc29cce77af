// SPDX-License-Identifier: MIT
// Something done to a program while it waits on the drive.
//
//   midrun AFTER ACTION LIMIT PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM and, AFTER seconds into its run, either sets the time of
// day back (ACTION back=SECONDS, as an NTP step or `date -s` would) or
// sends it a signal (ACTION TERM, INT, HUP or QUIT), then waits for it and
// says on the clock that no step moves how the run went: after a clock
// step "the run took at least LIMIT s" (or "ended after only N s"), after a
// signal "the run ended within LIMIT s" of it (or "went on for N s").
// Exit status: the program's.
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int SignalNamed(const char* name) {
    const char* const names[] = {"TERM", "INT", "HUP", "QUIT"};
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, names[i]) == 0) return numbers[i];
    return 0;
}

// Sets the time of day back by seconds; false when it may not be set.
bool SetClockBack(int seconds) {
    struct timeval wall;
    gettimeofday(&wall, nullptr);
    wall.tv_sec -= seconds;
    return settimeofday(&wall, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool step = argc >= 5 && std::strncmp(argv[2], "back=", 5) == 0;
    const int sig = argc >= 5 ? SignalNamed(argv[2]) : 0;
    if (!step && sig == 0) {
        std::printf("usage: midrun AFTER back=SECONDS|TERM|INT|HUP|QUIT LIMIT PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    int after = std::atoi(argv[1]), limit = std::atoi(argv[3]);
    std::fflush(stdout);
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[4], argv + 4);
        _exit(127);
    }
    sleep(static_cast<unsigned>(after));
    bool done = step ? SetClockBack(std::atoi(argv[2] + 5)) : kill(pid, sig) == 0;
    double acted = Now();
    int status = 0;
    waitpid(pid, &status, 0);
    double end = Now();
    if (!done)
        std::printf("midrun: %s could not be done\n", argv[2]);
    else if (step && end - start >= limit)
        std::printf("midrun: the wall clock set back %s s after %d s; the run took at least %d s\n",
                    argv[2] + 5, after, limit);
    else if (step)
        std::printf("midrun: the wall clock set back %s s after %d s; the run ended after only %.0f s\n",
                    argv[2] + 5, after, end - start);
    else if (end - acted <= limit)
        std::printf("midrun: SIG%s after %d s; the run ended within %d s\n", argv[2], after, limit);
    else
        std::printf("midrun: SIG%s after %d s; the run went on for %.0f s\n", argv[2], after,
                    end - acted);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
