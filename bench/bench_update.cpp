// SPDX-License-Identifier: MIT
// The cost of one firmware update against the simulated drive: port
// accesses against the least the register protocol needs, clock readings,
// host CPU time and heap allocations.
//   bench_update FW.MOT BOOT.MOT HEADER.TXT   (in a scratch directory)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/count_platform.h"
#include "driver/fwopx.h"
#include "bench/figures.h"
#include "platform/platform.h"
#include "sim/fwsim.h"

// ---- heap allocations -------------------------------------------------------
// Every allocation of the process goes through malloc, operator new too.  A
// sanitizer brings its own allocator, so there the count is left out.
#if defined(__SANITIZE_ADDRESS__)
#define BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef BENCH_COUNTS_ALLOCATIONS
#define BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
uint64_t allocations;       // every malloc, calloc and realloc
uint64_t driveAllocations;  // of those, made inside the drive model
}  // namespace

#if BENCH_COUNTS_ALLOCATIONS
namespace {
void CountAllocation() {
    ++allocations;
    if (CountInDrive) ++driveAllocations;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    CountAllocation();
    return __libc_realloc(block, size);
}
void free(void* block) noexcept { __libc_free(block); }
}
#endif

namespace {

// ---- the run ------------------------------------------------------------------

enum : uint32_t {
    kImageBytes = 0x21000, kStartOffset = 0x1000, kChunk = 1024, kHeaderBytes = 48,
    kVendorBytes = 8, kBlockLimit = 2352,
};
const uint32_t kFirmwareBytes = kImageBytes - kStartOffset;
const uint32_t kChunks = (kFirmwareBytes + kChunk - 1) / kChunk;
const int kTimedRuns = 15;

double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpuAtFirstAccess;
uint64_t allocationsAtFirstAccess;
uint64_t hostAllocationsAtFirstAccess;
uint64_t allocationsAtLastAccess;
uint64_t hostAllocationsAtLastAccess;

void AtFirstAccess() {
    cpuAtFirstAccess = CpuSeconds();
    allocationsAtFirstAccess = allocations;
    hostAllocationsAtFirstAccess = allocations - driveAllocations;
}

void AtEveryAccess() {
    allocationsAtLastAccess = allocations;
    hostAllocationsAtLastAccess = allocations - driveAllocations;
}

struct RunResult {
    int status;
    double cpuSeconds;      // the whole FwopxMain
    double transferSeconds; // from the first port access to the end
    uint64_t allocations;   // during FwopxMain
    uint64_t hostAllocationsWhileTalking;   // fwopx's, first to last port access
    uint64_t driveAllocationsWhileTalking;  // the drive model's, the same span
    PortCounts counts;
};

SimOptions options;
SimMachine machine;
SimDrive drive;
CountingMachine counting;

// One whole update, its output in update.log.  noLatency: the drive never
// shows BSY; otherwise it keeps the busy times of the drive model.
int RunUpdate(char** argv, bool noLatency, RunResult* result) {
    SimDefaultOptions(&options, kSimDefaultKey);
    options.syncSeconds = 0;
    if (SimSetUp(&options, &machine, &drive) != 0) return 1;
    // The counting machine around the simulated drive's.
    const Machine* counted = CountingMachineValue(&counting, SimMachineValue(&machine),
                                                  machine.channel.base,
                                                  noLatency ? &machine.channel : nullptr);
    counting.firstAccess = AtFirstAccess;
    counting.everyAccess = AtEveryAccess;

    std::fflush(stdout);
    int console = dup(1);
    int log = open("update.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (console < 0 || log < 0) {
        Print("bench_update: can't create update.log\n");
        return 1;
    }
    dup2(log, 1);
    close(log);

    uint64_t allocationsBefore = allocations;
    double cpuBefore = CpuSeconds();
    result->status = FwopxMain(argv, counted);
    double cpuAfter = CpuSeconds();
    result->allocations = allocations - allocationsBefore;

    std::fflush(stdout);
    dup2(console, 1);
    close(console);

    result->cpuSeconds = cpuAfter - cpuBefore;
    result->transferSeconds = cpuAfter - cpuAtFirstAccess;
    result->hostAllocationsWhileTalking = hostAllocationsAtLastAccess - hostAllocationsAtFirstAccess;
    result->driveAllocationsWhileTalking =
        (allocationsAtLastAccess - hostAllocationsAtLastAccess) -
        (allocationsAtFirstAccess - hostAllocationsAtFirstAccess);
    result->counts = counting.counts;
    if (result->status != 0) {
        Print("bench_update: the update failed with status %d (see update.log)\n", result->status);
        return 1;
    }
    return 0;
}

// ---- the least the register protocol needs ------------------------------------------
// Every command: the busy test, Features, Byte Count, Device Select and
// PACKET, the DRQ test and the six packet words.  A command with a data
// phase then: the Status and Interrupt Reason reads, the two Byte Count
// reads of each DRQ block and its data words, and the final Status.  A
// command without one: the final Status.
struct Minimum {
    uint64_t dataWords;
    uint64_t other;
};

void AddCommand(Minimum* m, uint32_t dataBytes) {
    m->dataWords += 6;
    m->other += 1 + 4 + 1;
    if (dataBytes == 0) {
        m->other += 1;
        return;
    }
    uint32_t blocks = (dataBytes + kBlockLimit - 1) / kBlockLimit;
    m->other += 2 + 2 * blocks + 1;
    m->dataWords += (dataBytes + 1) / 2;
}

Minimum UpdateMinimum() {
    Minimum m = {0, 0};
    AddCommand(&m, kVendorBytes);  // Program Change
    for (uint32_t i = 0; i < kChunks; ++i) {
        uint32_t chunk = std::min<uint32_t>(kChunk, kFirmwareBytes - i * kChunk);
        AddCommand(&m, kHeaderBytes + chunk);  // Write Microcode
        AddCommand(&m, kHeaderBytes + chunk);  // Read Microcode
    }
    AddCommand(&m, 0);  // Synchronize Microcode
    return m;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

void PrintCounts(const char* label, uint64_t data, uint64_t other) {
    uint64_t total = data + other;
    Print("  %-26s %10llu %8llu %10llu   %.4f\n", label, static_cast<unsigned long long>(data),
          static_cast<unsigned long long>(other), static_cast<unsigned long long>(total),
          static_cast<double>(total) / kFirmwareBytes);
}

}  // namespace

int main(int argc, char** argv) {
    static char program[] = "fwopx";
    static char fwDefault[] = "FW.MOT", bootDefault[] = "BOOT.MOT", headerDefault[] = "HEADER.TXT";
    char* updateArgs[] = {program, argc > 1 ? argv[1] : fwDefault,
                          argc > 2 ? argv[2] : bootDefault, argc > 3 ? argv[3] : headerDefault,
                          nullptr};

    RunResult counted;
    if (RunUpdate(updateArgs, true, &counted) != 0) return 1;
    RunResult timed;
    if (RunUpdate(updateArgs, false, &timed) != 0) return 1;
    std::vector<double> cpu, transfer;
    for (int i = 0; i < kTimedRuns; ++i) {
        RunResult r;
        if (RunUpdate(updateArgs, true, &r) != 0) return 1;
        cpu.push_back(r.cpuSeconds);
        transfer.push_back(r.transferSeconds);
    }

    const PortCounts& c = counted.counts;
    Minimum m = UpdateMinimum();
    uint64_t total = c.dataWords + c.otherAccesses;
    uint64_t minimum = m.dataWords + m.other;
    double over = 100.0 * (static_cast<double>(total) - static_cast<double>(minimum)) /
                  static_cast<double>(minimum);

    Print("Update against the simulated drive with no drive latency\n");
    Print("  %llu packets; %u firmware bytes (0x%X-0x%X) written and read back\n",
          static_cast<unsigned long long>(c.packets), kFirmwareBytes, kStartOffset,
          kImageBytes - 1);
    Print("  port accesses              data words    other      total   per firmware byte\n");
    PrintCounts("measured", c.dataWords, c.otherAccesses);
    PrintCounts("protocol minimum", m.dataWords, m.other);
    Print("  over the minimum: %+.3f%% (%+lld data words, %+lld other)"
          "   goal: within 2%%   %s\n",
          over, static_cast<long long>(c.dataWords) - static_cast<long long>(m.dataWords),
          static_cast<long long>(c.otherAccesses) - static_cast<long long>(m.other),
          Verdict(over <= 2.0));
    Print("  Status reads that found BSY: %llu\n", static_cast<unsigned long long>(c.busyReads));
    Print("  time-of-day calls: %llu, %.2f per packet\n",
          static_cast<unsigned long long>(c.timeOfDay),
          static_cast<double>(c.timeOfDay) / static_cast<double>(c.packets));
    Print("  host CPU per update (median of %d, drive model included): %.2f ms,"
          " of which %.2f ms from the first port access on\n",
          kTimedRuns, Median(cpu) * 1e3, Median(transfer) * 1e3);
    if (BENCH_COUNTS_ALLOCATIONS) {
        bool none = counted.hostAllocationsWhileTalking == 0;
        Print("  heap allocations in the update: %llu; from the first to the last port access:"
              " %llu by fwopx, %llu by the drive model\n",
              static_cast<unsigned long long>(counted.allocations),
              static_cast<unsigned long long>(counted.hostAllocationsWhileTalking),
              static_cast<unsigned long long>(counted.driveAllocationsWhileTalking));
        Print("  goal: no allocation per packet or chunk   %s\n", Verdict(none));
    } else {
        Print("  heap allocations: not counted under a sanitizer\n");
    }

    const PortCounts& t = timed.counts;
    uint64_t timedTotal = t.dataWords + t.otherAccesses;
    Print("With the busy times of the drive model (after the packet, between blocks, on the data taken)\n");
    PrintCounts("measured", t.dataWords, t.otherAccesses);
    Print("  over the minimum: %+.3f%%; Status reads that found BSY: %llu;"
          " time-of-day calls per packet: %.2f\n",
          100.0 * (static_cast<double>(timedTotal) - static_cast<double>(minimum)) /
              static_cast<double>(minimum),
          static_cast<unsigned long long>(t.busyReads),
          static_cast<double>(t.timeOfDay) / static_cast<double>(t.packets));
    return 0;
}
