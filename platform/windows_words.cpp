// SPDX-License-Identifier: MIT
// Windows' words for the user (platform/system_words.h).
#include "platform/system_words.h"

#include "platform/platform.h"

namespace {

// The manual pages come as HTML in the zip's man folder, beside the
// programs (make windows-package).
void PrintManual(const char* program) {
    Print("manual: man\\%s.html (in the folder of %s.exe)\n", program, program);
}

const SystemWords kWindowsWords = {
    "NAME",
    "the drive: its letter (E:) or CdRomN",
    "list every CD/DVD drive",
    "every CD/DVD drive",
    "no CD/DVD drives: no drive letter is of that type and no \\\\.\\CdRomN opens",
    "through Windows' SCSI pass-through",
    "Windows",
    "Windows' CD/DVD drives",
    "name",
    "NAME",
    "from an Administrator prompt",
    PrintManual,
    2,  // NTFS and FAT count a name in UTF-16 units
};

}  // namespace

const SystemWords* TheSystemWords() { return &kWindowsWords; }
