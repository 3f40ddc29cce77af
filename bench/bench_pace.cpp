// SPDX-License-Identifier: MIT
// fwsim --real-time against the drive model's own time: the same update
// run once on the virtual clock (its length is the model's time) and then
// held to the wall clock, in alternating rounds.
//   bench_pace FW.MOT BOOT.MOT HEADER.TXT [ROUNDS] [SYNC_SECONDS]   (in a scratch directory)
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/fwopx.h"
#include "bench/figures.h"
#include "platform/platform.h"
#include "sim/fwsim.h"

namespace {

double WallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

SimOptions options;
SimMachine machine;
SimDrive drive;

// One whole update, its output in pace.log and standard input /dev/null.
// The model's time (the virtual clock's advance) and the wall time it took;
// false when it failed.
bool RunUpdate(char** argv, bool realTime, uint32_t syncSeconds, double* model, double* wall) {
    SimDefaultOptions(&options, kSimDefaultKey);
    options.syncSeconds = syncSeconds;
    if (SimSetUp(&options, &machine, &drive) != 0) return false;
    std::fflush(stdout);
    int console = dup(1), keyboard = dup(0);
    int log = open("pace.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    if (console < 0 || keyboard < 0 || log < 0 || none < 0) {
        Print("bench_pace: can't create pace.log\n");
        return false;
    }
    dup2(log, 1);
    dup2(none, 0);
    close(log);
    close(none);
    uint64_t start = machine.channel.now;
    double began = WallSeconds();
    if (realTime) SimStartRealTime(&machine);
    int status = FwopxMain(argv, SimMachineValue(&machine));
    *wall = WallSeconds() - began;
    *model = static_cast<double>(machine.channel.now - start) / 1e6;
    std::fflush(stdout);
    dup2(console, 1);
    dup2(keyboard, 0);
    close(console);
    close(keyboard);
    SimShutdown(&machine);
    if (status != 0) {
        Print("bench_pace: the update failed with status %d (see pace.log)\n", status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static char program[] = "fwopx";
    if (argc < 4) {
        Print("usage: bench_pace FW.MOT BOOT.MOT HEADER.TXT [ROUNDS] [SYNC_SECONDS]\n");
        return 1;
    }
    char* updateArgs[] = {program, argv[1], argv[2], argv[3], nullptr};
    int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    uint32_t sync = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 1;

    std::vector<double> ratios;
    double model = 0, modelWall = 0, real = 0, realClock = 0;
    for (int i = 0; i < rounds; ++i) {
        if (!RunUpdate(updateArgs, false, sync, &model, &modelWall)) return 1;
        if (!RunUpdate(updateArgs, true, sync, &realClock, &real)) return 1;
        ratios.push_back(real / model);
    }
    Print("fwsim --real-time against the drive model's time (update, --sync-time %u, %d rounds)\n",
          sync, rounds);
    Print("  model's time %.3f s (computed in %.3f s); wall time of the real-time run %.3f s\n",
          model, modelWall, real);
    Print("  wall / model: %.4f (middle half %.4f-%.4f, all %.4f-%.4f)\n", Quantile(ratios, 0.5),
          Quantile(ratios, 0.25), Quantile(ratios, 0.75), Quantile(ratios, 0), Quantile(ratios, 1));
    double median = Quantile(ratios, 0.5);
    Print("  goal: within 1%% of the model's time   %s\n",
          median <= 1.01 && median >= 0.99 ? "within it in this run" : "outside it in this run");
    return 0;
}
