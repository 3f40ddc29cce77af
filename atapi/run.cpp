// SPDX-License-Identifier: MIT
// The run's clock, its user break and its end.
#include "atapi/run.h"

#include "platform/platform.h"

uint32_t ReadTicks(const RunContext* run) {
    uint32_t now = MachineTicks(run->machine);
    if (run->mode != RunMode::kNormal) return 1;
    return now;
}

uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    return now - start;  // modulo 2^32, as the clock wraps
}

bool LookForKey(RunContext* run) {
    StatusPoll();  // every wait comes here after each clock reading
    const Machine* m = run->machine;
    if (MachineKeyWaiting(m)) {
        MachineReadKey(m);
        while (MachineKeyWaiting(m)) MachineReadKey(m);
        run->userBreak = true;
    }
    return run->userBreak;
}

bool LookForHeldSignal(RunContext* run) {
    if (HeldSignal() != 0) run->userBreak = true;
    return run->userBreak;
}

bool LookForBreak(RunContext* run) {
    if (!run->committing) LookForHeldSignal(run);
    return LookForKey(run);
}

int EndOfRun(const RunContext* run, int status) {
    if (!run->userBreak) return status;
    Print("user break\n");
    return 1;
}
