/*
 * Holds one process-wide mode, which reads as kNormal until SetRunMode replaces it.
 */
#include "platform/run_mode.h"

namespace {

RunMode runMode = RunMode::kNormal;

}  // namespace

void SetRunMode(RunMode mode) { runMode = mode; }
RunMode CurrentRunMode() { return runMode; }
