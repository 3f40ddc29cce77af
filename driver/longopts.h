// SPDX-License-Identifier: MIT
// Long options: the arguments that begin with "--".  They are taken out of
// the command line before anything else is looked at, keep their case, and
// may stand anywhere; the arguments left over are read as they always were
// (one-letter options with '-' or '/', upper-cased, and the file names).
//
// Adding one: a field in LongOptions and one row in the table in
// longopts.cpp; the code that uses it reads the field.
#pragma once
#include <cstdint>

#include "platform/system_words.h"

// Which programs take an option (LongOption::programs).
enum : uint8_t { kForFwopx = 1, kForFwid = 2 };

// What the long options of one command line said.  All false or null when
// none was given.
struct LongOptions {
    bool help;           // --help
    bool version;        // --version
    bool check;          // --check: the pre-flight report instead of the run
    const char* device;  // --device NAME: the drive through the system's SCSI pass-through
    bool force;          // --force: flash a drive the header file does not name
    bool allowGaps;      // --allow-gaps: flash ranges no file wrote as erased bytes
    bool scan;           // --scan (fwid): list the drives of the pass-through
    bool json;           // --json: one JSON document on standard output instead of the text
    bool history;        // --history (fwopx): the record of the updates so far
};

// One row of the table: a flag (flag set) or an option with a value (value
// set, given as "--name VALUE" or "--name=VALUE").
struct LongOption {
    const char* name;                  // "--help"
    uint8_t programs;                  // kForFwopx, kForFwid or both
    bool LongOptions::*flag;           // set to true when given, or null
    const char* LongOptions::*value;   // the value when given, or null
    const char* valueName;             // "FILE": the value's name in --help, or null
    const char* help;                  // the line --help shows
    // Where the system's words give them instead (valueName, help null).
    const char* SystemWords::*systemValueName;
    const char* SystemWords::*systemHelp;
};

// args: the arguments after the program path, null-terminated.  Takes the
// long options out, moving the others up in their order, and fills options.
// 0 taken; 1 an option is unknown to program, lacks its value or has one it
// does not take, and a line "NAME: ..." has been printed.
int TakeLongOptions(char** args, uint8_t program, LongOptions* options);

// Whether arg is a long option of program whose value is the next argument
// ("--device PATH"; not "--device=PATH", a flag or an unknown option).
bool LongOptionTakesNext(const char* arg, uint8_t program);

// After TakeLongOptions: answers --help (printUsage with usageName, the long
// options, the manual page) or --version (one line: name, version, build).  0 when
// neither was given and the run goes on; 1 when one was answered and the
// run ends with status 0.
int AnswerHelpOrVersion(const LongOptions* options, uint8_t program,
                        void (*printUsage)(const char* usageName), const char* usageName);
