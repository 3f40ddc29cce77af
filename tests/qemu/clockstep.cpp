// A wall clock that is set back while a program waits on the drive.
//
//   clockstep AFTER STEP MINIMUM PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM, sets the time of day back by STEP seconds AFTER seconds
// into its run (as an NTP step or `date -s` would), and waits for it.
// Then prints how the run went, on the clock that no step moves: "the run
// took at least MINIMUM s" or "the run ended after only N s".  Exit
// status: the program's.
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::printf("usage: clockstep AFTER STEP MINIMUM PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    int after = std::atoi(argv[1]), step = std::atoi(argv[2]), minimum = std::atoi(argv[3]);
    std::fflush(stdout);
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[4], argv + 4);
        _exit(127);
    }
    sleep(static_cast<unsigned>(after));
    struct timeval wall;
    gettimeofday(&wall, nullptr);
    wall.tv_sec -= step;
    bool stepped = settimeofday(&wall, nullptr) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    double took = Now() - start;
    if (!stepped)
        std::printf("clockstep: the time of day could not be set\n");
    else if (took >= minimum)
        std::printf("clockstep: the wall clock set back %d s after %d s; the run took at least %d s\n",
                    step, after, minimum);
    else
        std::printf("clockstep: the wall clock set back %d s after %d s; the run ended after only %.0f s\n",
                    step, after, took);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
