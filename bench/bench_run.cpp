// SPDX-License-Identifier: MIT
// Whole programs against each other, run as child processes in the current
// directory (a scratch directory holding FW.MOT, BOOT.MOT and HEADER.TXT):
// convert-only against its floor (the same reads and writes, nothing
// computed) and against srec_cat in alternating turns, their instruction
// counts under callgrind, and the peak resident memory of convert-only, of
// an update and of the smallest C++ program.
//   bench_run FWOPX FWSIM MINIMAL MINIMAL_LIB FLOOR SREC_CAT|- VALGRIND|- [ROUNDS]
// MINIMAL: the smallest C++ program; MINIMAL_LIB: the same with the shared libstdc++;
// FLOOR: bench_convert_floor.
// "-" for a tool that is not installed: its figures are left out.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/figures.h"
#include "platform/platform.h"

namespace {

// The three buffers of a run: transfer, image and read-back.
const long kBufferBytes = 48 + 1024 + 2 * 0x21000;
const long kMiB = 1024 * 1024;

struct ChildRun {
    double wallSeconds;
    double cpuSeconds;  // user + system
    long peakKiB;       // ru_maxrss
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs argv with its output dropped.  fork(), not vfork(): the child's peak
// then starts from the small copy of this program, not from all of it.
// 0 when the program ended with status 0.
int Run(char* const* argv, ChildRun* run) {
    double start = Now();
    pid_t pid = fork();
    if (pid < 0) {
        Print("bench_run: can't start %s\n", argv[0]);
        return 1;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        Print("bench_run: lost %s\n", argv[0]);
        return 1;
    }
    run->wallSeconds = Now() - start;
    run->cpuSeconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run->peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Print("bench_run: %s failed (status 0x%X)\n", argv[0], static_cast<unsigned>(status));
        return 1;
    }
    return 0;
}

struct Series {
    std::vector<double> wall, cpu, peak;
};

void Add(Series* s, const ChildRun& r) {
    s->wall.push_back(r.wallSeconds);
    s->cpu.push_back(r.cpuSeconds);
    s->peak.push_back(static_cast<double>(r.peakKiB));
}

// "0.337 (middle half 0.321-0.352, all 41 rounds 0.290-0.410)": the median
// of ratios taken round by round, and how far they spread.
void PrintSpread(const char* label, const std::vector<double>& ratios) {
    Print("  %-34s %.3f (middle half %.3f-%.3f, all %zu rounds %.3f-%.3f)\n", label,
          Median(ratios), Quantile(ratios, 0.25), Quantile(ratios, 0.75), ratios.size(),
          Quantile(ratios, 0), Quantile(ratios, 1));
}

// Ratios of one series to another, round by round (the turns alternate, so
// a round's programs ran under the same load).
std::vector<double> Ratios(const std::vector<double>& mine, const std::vector<double>& a,
                           const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < mine.size() && i < a.size() && i < b.size(); ++i)
        ratios.push_back(mine[i] / ((a[i] + b[i]) / 2));
    return ratios;
}

// This run against a goal: a figure of one run on one machine, not a promise.
const char* Verdict(bool met) { return met ? "within it in this run" : "above it in this run"; }

// Instructions the program executes, as callgrind counts them; 0 on failure.
uint64_t Instructions(const char* valgrind, char* const* argv) {
    static char tool[] = "--tool=callgrind";
    static char out[] = "--callgrind-out-file=callgrind.bench";
    std::vector<char*> args = {const_cast<char*>(valgrind), tool, out};
    for (char* const* a = argv; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ChildRun run;
    if (Run(args.data(), &run) != 0) return 0;
    FILE* file = std::fopen("callgrind.bench", "r");
    if (!file) return 0;
    char line[512];
    unsigned long long total = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "summary: %llu", &total) == 1) break;
        if (std::sscanf(line, "totals: %llu", &total) == 1) break;
    }
    std::fclose(file);
    std::remove("callgrind.bench");
    return total;
}

void PrintTimes(const char* label, const Series& s) {
    Print("  %-34s %8.2f ms wall %8.2f ms CPU\n", label, Median(s.wall) * 1e3,
          Median(s.cpu) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        Print("usage: bench_run FWOPX FWSIM MINIMAL MINIMAL_LIB FLOOR SREC_CAT|- VALGRIND|-"
              " [ROUNDS]\n");
        return 1;
    }
    char* fwopx = argv[1];
    char* fwsim = argv[2];
    char* minimal = argv[3];
    char* minimalLib = argv[4];
    char* floorProgram = argv[5];
    char* srecCat = std::strcmp(argv[6], "-") != 0 ? argv[6] : nullptr;
    const char* valgrind = std::strcmp(argv[7], "-") != 0 ? argv[7] : nullptr;
    int rounds = argc > 8 ? std::atoi(argv[8]) : 21;
    if (rounds < 1) rounds = 1;

    static char c[] = "-C", fw[] = "FW.MOT", boot[] = "BOOT.MOT", header[] = "HEADER.TXT";
    static char fill[] = "-fill", ff[] = "0xFF", zero[] = "0", end[] = "0x21000";
    static char output[] = "-o", fwRef[] = "FW.ref", bootRef[] = "BOOT.ref", binary[] = "-binary";
    // fwsim runs fwopx inside itself: PROGRAM is a name, not a path.
    static char dashes[] = "--", syncTime[] = "--sync-time", syncZero[] = "0", name[] = "fwopx";
    char* convert[] = {fwopx, c, fw, boot, nullptr};
    char* floorRun[] = {floorProgram, fw, boot, nullptr};
    char* srecFw[] = {srecCat, fw, fill, ff, zero, end, output, fwRef, binary, nullptr};
    char* srecBoot[] = {srecCat, boot, fill, ff, zero, end, output, bootRef, binary, nullptr};
    char* update[] = {fwsim, syncTime, syncZero, dashes, name, fw, boot, header, nullptr};
    // The same simulated machine running only an INQUIRY: what the drive
    // model costs, without fwopx's buffers and files.
    static char fwid[] = "fwid";
    char* identify[] = {fwsim, dashes, fwid, nullptr};
    char* smallest[] = {minimal, nullptr};
    char* smallestLib[] = {minimalLib, nullptr};

    // Alternating turns, so that a change of the machine's load falls on
    // every program alike.
    Series convertRuns, floorRuns, srecFwRuns, srecBootRuns, updateRuns, identifyRuns, minimalRuns,
        minimalLibRuns;
    ChildRun r;
    for (int i = 0; i < rounds; ++i) {
        if (Run(convert, &r) != 0) return 1;
        Add(&convertRuns, r);
        if (Run(floorRun, &r) != 0) return 1;
        Add(&floorRuns, r);
        if (srecCat) {
            if (Run(srecFw, &r) != 0) return 1;
            Add(&srecFwRuns, r);
            if (Run(srecBoot, &r) != 0) return 1;
            Add(&srecBootRuns, r);
        }
        if (Run(smallest, &r) != 0) return 1;
        Add(&minimalRuns, r);
        if (Run(smallestLib, &r) != 0) return 1;
        Add(&minimalLibRuns, r);
        if (i < 5) {
            if (Run(update, &r) != 0) return 1;
            Add(&updateRuns, r);
            if (Run(identify, &r) != 0) return 1;
            Add(&identifyRuns, r);
        }
    }

    Print("Convert-only against its floor and srec_cat (medians of %d alternating runs)\n",
          rounds);
    PrintTimes("fwopx -C FW.MOT BOOT.MOT", convertRuns);
    PrintTimes("floor: the same reads and writes", floorRuns);
    PrintTimes("smallest C++ program", minimalRuns);
    Print("  fwopx -C / floor, round by round:\n");
    std::vector<double> overFloor = Ratios(convertRuns.wall, floorRuns.wall, floorRuns.wall);
    PrintSpread("wall time", overFloor);
    PrintSpread("CPU time", Ratios(convertRuns.cpu, floorRuns.cpu, floorRuns.cpu));
    Print("  goal: at most 1.10 of the floor's wall time   %s\n", Verdict(Median(overFloor) <= 1.10));
    if (srecCat) {
        PrintTimes("srec_cat FW.MOT to 0x21000 bytes", srecFwRuns);
        PrintTimes("srec_cat BOOT.MOT to 0x21000 bytes", srecBootRuns);
        // srec_cat's time for one file: the mean of its two conversions in
        // the same round.
        Print("  fwopx -C (both files) / srec_cat (one file, mean of the two), round by round:\n");
        std::vector<double> wall = Ratios(convertRuns.wall, srecFwRuns.wall, srecBootRuns.wall);
        PrintSpread("wall time", wall);
        PrintSpread("CPU time", Ratios(convertRuns.cpu, srecFwRuns.cpu, srecBootRuns.cpu));
        Print("  goal: at most 0.200 of srec_cat's wall time for one file   %s\n",
              Verdict(Median(wall) <= 0.2));
    } else {
        Print("  srec_cat not found: no comparison\n");
    }

    if (valgrind) {
        Print("Instructions under callgrind (independent of the machine's load)\n");
        uint64_t mine = Instructions(valgrind, convert);
        uint64_t floorCount = Instructions(valgrind, floorRun);
        uint64_t least = Instructions(valgrind, smallest);
        Print("  %-34s %12llu\n", "fwopx -C FW.MOT BOOT.MOT", static_cast<unsigned long long>(mine));
        Print("  %-34s %12llu\n", "floor: the same reads and writes",
              static_cast<unsigned long long>(floorCount));
        Print("  %-34s %12llu\n", "smallest C++ program", static_cast<unsigned long long>(least));
        if (srecCat) {
            uint64_t theirsFw = Instructions(valgrind, srecFw);
            uint64_t theirsBoot = Instructions(valgrind, srecBoot);
            Print("  %-34s %12llu\n", "srec_cat FW.MOT", static_cast<unsigned long long>(theirsFw));
            Print("  %-34s %12llu\n", "srec_cat BOOT.MOT",
                  static_cast<unsigned long long>(theirsBoot));
            double perFile = static_cast<double>(theirsFw + theirsBoot) / 2;
            double ratio = perFile > 0 ? static_cast<double>(mine) / perFile : 0;
            Print("  fwopx -C (both files) / srec_cat (one file, mean of the two): %.3f;"
                  " / srec_cat FW.MOT alone: %.3f   goal: at most 0.200   %s\n",
                  ratio, theirsFw > 0 ? static_cast<double>(mine) / static_cast<double>(theirsFw) : 0,
                  Verdict(mine > 0 && ratio <= 0.2));
        }
    } else {
        Print("valgrind not found: no instruction counts\n");
    }

    double floorKiB = Median(minimalRuns.peak);
    double convertKiB = Median(convertRuns.peak);
    double updateKiB = Median(updateRuns.peak);
    Print("Peak resident memory (ru_maxrss, medians)\n");
    Print("  %-34s %8.0f KiB\n", "smallest C++ program", floorKiB);
    Print("  %-34s %8.0f KiB  %+6.0f KiB over the smallest\n", "the same, shared libstdc++ loaded",
          Median(minimalLibRuns.peak), Median(minimalLibRuns.peak) - floorKiB);
    Print("  %-34s %8.0f KiB  %+6.0f KiB over the smallest\n", "fwopx -C FW.MOT BOOT.MOT",
          convertKiB, convertKiB - floorKiB);
    double identifyKiB = Median(identifyRuns.peak);
    // The real fwopx cannot update a drive here; what the update adds to
    // the simulated machine is fwopx's own share.
    double updateShareKiB = updateKiB - identifyKiB;
    Print("  %-34s %8.0f KiB\n", "update: fwsim -- fwopx ...", updateKiB);
    Print("  %-34s %8.0f KiB  (the drive model, its flash and staging copy)\n",
          "the same machine, fwsim -- fwid", identifyKiB);
    Print("  %-34s %8.0f KiB  %+6.0f KiB over the smallest\n", "fwopx's update (the difference)",
          floorKiB + updateShareKiB, updateShareKiB);
    if (srecCat) Print("  %-34s %8.0f KiB\n", "srec_cat FW.MOT", Median(srecFwRuns.peak));
    Print("  the three buffers: %ld bytes (%.0f KiB)\n", kBufferBytes,
          static_cast<double>(kBufferBytes) / 1024);
    bool within = convertKiB - floorKiB <= kMiB / 1024 && updateShareKiB <= kMiB / 1024;
    Print("  goal: within 1 MiB of the smallest C++ program   %s\n", Verdict(within));
    return 0;
}
