// SPDX-License-Identifier: MIT
// The command line: settings, run mode, option letters, usage text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "atapi/run.h"

struct Settings {
    uint16_t portBase;     // IDE command block base port
    int16_t isMaster;      // non-zero: master device, 0: slave
    uint16_t startOffset;  // first image offset written, read back, compared
    uint8_t convertOnly;   // non-zero: write .bin files, touch no drive
    int16_t syncMode;      // 0 or 1: variant of Synchronize Microcode
    uint8_t lun;           // logical unit of the microcode packets
    uint8_t controlByte;   // byte 11 of the microcode packets
    const char* dscFile;   // -D file, or null
    const char* odcFile;   // -O file, or null
    const char* device;    // --device NAME: the drive through the pass-through, or null (IDE ports)
    uint8_t force;         // --force: flash a drive the header file does not name
    uint8_t allowGaps;     // --allow-gaps: ranges no file wrote go to the drive erased
    uint8_t json;          // --json: the document on standard output instead of the text
    RunMode runMode;       // -. debug, -, dry run; the last of them counts
};

// Bytes of a file-name part (8 characters of UTF-8, 4 bytes each at most,
// and its terminating zero), and of an output name made of one (".bin").
enum : size_t { kNamePartSize = 8 * 4 + 1, kOutputNameSize = kNamePartSize + 4 };

void SetDefaults(Settings* settings);
// The file-name part of a path: no drive, no directories (split at '\',
// '/' and ':'), no extension, at most 8 characters in their own case,
// counted as the system's file names count them (a character beyond U+FFFF
// is two on Windows) and never cut inside one; a part that is not UTF-8 is
// cut at 8 bytes.  name must hold kNamePartSize bytes.
void FileNamePart(const char* path, char* name);
// The name the usage line shows, from the program path (null: "fwopx"),
// lower-cased, into name (kNamePartSize bytes).
void SetupProgramName(const char* programPath, char* name);
// An argument that begins with '-', or with '/' and holds no other '/', is
// an option; any other is a file name.  So "/P", "/E0" and "/DBOOT.DSC"
// are options as on DOS, while "/media/usb/FW.MOT" names a file.
bool IsOptionArgument(const char* arg);
// argv: the arguments after the program path, ending with a null entry.
// Option arguments are upper-cased in place.  0 accepted; 1 rejected, and
// the usage text has been printed with programName.
int ParseCommandLine(const char* programName, char** argv, Settings* settings,
                     const char** fwFile, const char** bootFile, const char** headerFile);
// text: one option after its '-' or '/', upper-cased.  0 accepted, 1 rejected.
uint16_t ParseOption(Settings* settings, const char* text);
// a to z become A to Z, in place; nothing else changes.
void UpperCaseText(char* text);
uint16_t HexNumber(const char* text);
void PrintUsage(const char* name);
// What --help shows in place of the usage text: the usage text, then the
// one-letter options it does not name.
void PrintHelpUsage(const char* name);
