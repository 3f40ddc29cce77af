// SPDX-License-Identifier: MIT
// What the user reads that differs from one operating system to another:
// how --device names a drive, what to do when none is found, what rights
// are missing, where the manual is, and how the file system counts a
// name's characters.  Each system gives its own (platform/linux_words.cpp,
// platform/windows_words.cpp); the programs print them and hold no word of
// any system themselves.
#pragma once
#include <cstdint>

struct SystemWords {
    // --help: --device's value and its line, --scan's line.
    const char* deviceValue;   // "PATH"
    const char* deviceHelp;    // "the drive through the kernel: /dev/sgN or /dev/srN"
    const char* scanHelp;      // "list every SCSI generic device"
    // What fwid --scan lists ("every SCSI generic device"), and the line
    // when it finds none (what to do about it).
    const char* scanned;
    const char* noDrives;
    // How a drive named by --device is reached ("through the kernel"), who
    // owns such drives ("the kernel": "fwid --scan lists the kernel's
    // drives"), what a drive's name is ("node") and a name's placeholder
    // in advice ("NODE").
    const char* path;
    const char* owner;
    const char* ownersDrives;  // "the kernel's drives"
    const char* nameKind;
    const char* namePlaceholder;
    // How a user comes to the rights that opening a drive needs ("as
    // root"), for the advice after an open this user may not make.
    const char* rights;
    // The line --help ends with, without its line feed: "manual: man fwopx
    // (the manual page fwopx(1))" for the program named.
    void (*printManual)(const char* program);
    // How many units of a file name one character beyond U+FFFF takes: 1
    // where names are counted in code points, 2 where in UTF-16 units.
    uint8_t unitsOfAstral;
};

const SystemWords* TheSystemWords();
