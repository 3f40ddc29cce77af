// SPDX-License-Identifier: MIT
// fwopx --check: the pre-flight report of a run's command line.
#pragma once
#include "atapi/run.h"
#include "image/databuffer.h"

struct Settings;

// Builds the image exactly as the run would, with the run's readers, and
// reports on every input, the image, the convert-only outputs or the header
// file; writes no file and touches no port.  Ends with one verdict line.
// Returns 0 when nothing is wrong, 1 otherwise; *documentWritten: the
// document (--json) is out.
int CheckRun(const Settings* settings, const char* fwFile, const char* bootFile,
             const char* headerFile, DataBuffer* transfer, DataBuffer* image, RunContext* run,
             bool* documentWritten);
