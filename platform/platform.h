// What the program needs of the machine it runs on.  On DOS these were
// INT 21h services and IN/OUT instructions; here one file per platform
// provides them, chosen at link time:
//   platform/linux_x86.cpp  the real thing: ioperm() ports, system clock, tty
//   sim/                    the simulated drive and its virtual clock
//   tests/                  scripted devices for unit tests
// The file and console services at the bottom are portable and live in
// platform/files.cpp and platform/console.cpp for every build.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- IDE ports ----------------------------------------------------------
uint8_t  PortRead8(uint16_t port);
uint16_t PortRead16(uint16_t port);
void     PortWrite8(uint16_t port, uint8_t value);
void     PortWrite16(uint16_t port, uint16_t value);

// ---- clock and keyboard -------------------------------------------------
struct TimeOfDay {
    uint8_t hours;       // 0..23
    uint8_t minutes;     // 0..59
    uint8_t seconds;     // 0..59
    uint8_t hundredths;  // 0..99
};
void ReadTimeOfDay(TimeOfDay* now);

// Non-zero when a key is waiting; the key is not consumed.
int KeyWaiting();
// Reads one waiting key without echo and returns its code.
int ReadKeyNoEcho();

// Ends the process with the status.  Flushes and closes open streams and
// leaves the terminal as it was found.
[[noreturn]] void ExitProcess(int status);

// ---- console (platform/console.cpp) ------------------------------------
// printf to standard output, flushed at once: a label or a progress dot
// must show while the drive works.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- files (platform/files.cpp) -----------------------------------------
// Opens an existing file for reading.  DOS names are case-insensitive:
// when the exact name does not exist, the one entry of its directory whose
// name matches without regard to case is opened.  Null when none opens.
FILE* OpenInputFile(const char* path, bool binary);

// One DOS text-mode read: CR bytes are dropped, a Ctrl-Z byte ends the file
// and a line ends after its LF.  Stores at most size-1 characters (the LF
// included) and a terminating zero; returns the number of characters
// stored, which may include NUL bytes, or -1 at the end of the file.
int ReadTextLine(FILE* file, char* line, int size);

// Size of an open file in bytes, or -1 when it cannot be determined.
long FileSize(FILE* file);
