// SPDX-License-Identifier: MIT
// fwopx --check: the pre-flight report of a run's command line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "atapi/run.h"
#include "image/databuffer.h"

struct Settings;
struct CheckReport;
struct HeaderReport;

// Builds the image exactly as the run would, with the run's readers, and
// reports on every input, the image, the convert-only outputs or the header
// file; writes no file and touches no port.  Ends with one verdict line.
// Returns 0 when nothing is wrong, 1 otherwise; *documentWritten: the
// document (--json) is out.
int CheckRun(const Settings* settings, const char* fwFile, const char* bootFile,
             const char* headerFile, DataBuffer* transfer, DataBuffer* image, RunContext* run,
             bool* documentWritten);

// A run's own look, before it touches a port or opens a device, at what
// --check reports of its files: the inputs (seen: the reports its build of
// the image filled, over a writers map), the image and the header file
// (header: the report of the run's own read of it, which succeeded).  The
// same tests and texts as --check, nothing printed.  Returns the number of
// problems; the first of them, as --check words it without "check: " and
// "problem: ", goes into first.  A further reason to refuse a run before
// anything is opened is one more "problem:" line of a report called here
// (ReportImage in check.cpp, PrintHeaderReport), so that --check and the
// run keep one list.
uint32_t FindFileProblems(CheckReport* seen, const Settings* settings, const char* bootFile,
                          const char* headerFile, const HeaderReport* header,
                          const DataBuffer* image, char* first, size_t firstSize);

// What the check's lines name, for ReadProblemLine: the image, the inputs
// of check, then the others that are not null (the header file, the device).
std::vector<const char*> ReportedNames(const CheckReport* check,
                                       std::initializer_list<const char*> others);

// One line the check printed, "check: WHERE: problem: TEXT" or "check:
// problem: TEXT", WHERE one of names as the check shows them (so that a
// name holding ": problem: " is still one name): true, with *where that
// name (null: none) and *text.  False for any other line.
bool ReadProblemLine(const std::string& line, const std::vector<const char*>& names,
                     const char** where, std::string* text);
