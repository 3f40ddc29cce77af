// SPDX-License-Identifier: MIT
// What every fuzz target shares: a scratch directory for the input file,
// quiet standard output, and the checks that make a wrong result a crash
// the fuzzer can report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A directory of this process's own for the input files, removed when the
// process ends.
const std::string& ScratchDir();

// Writes the bytes to a file in the scratch directory and returns its path.
std::string WriteInputFile(const char* name, const uint8_t* data, size_t size);

// Sends standard output to /dev/null, unless FWOPX_FUZZ_VERBOSE is set
// (useful when a crash is replayed by hand).  Call once, from
// LLVMFuzzerInitialize.
void QuietOutput();

// The descriptor the next open would get.  A reader must close what it
// opens, so this is the same before and after every call.
int LowestFreeDescriptor();

// Aborts with the message on standard error when the condition is false, so
// that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : FuzzFailed(#condition, __FILE__, __LINE__))
[[noreturn]] void FuzzFailed(const char* what, const char* file, int line);
