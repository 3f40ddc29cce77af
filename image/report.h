// SPDX-License-Identifier: MIT
// The pre-flight report of fwopx --check: what the readers saw while they
// built the image, kept in plain records that the readers fill themselves.
// A reader given a null report pointer (every ordinary run) does exactly
// what it does without one; a report only watches.
#pragma once
#include <cstdint>

#include "platform/sha256.h"

// What an image file was read as: nothing (the load failed), S-records or
// a binary image.
enum class ImageFileKind : uint8_t { kNone, kSRecords, kBinary };

enum : uint32_t { kReportListed = 8 };  // line numbers or ranges shown of each kind
// The longest record line: "S", its type, a byte count of 0xFF and its 255
// bytes, two hex digits each; a read of the reader holds it and its LF.
enum : uint32_t { kRecordLineMax = 4 + 2 * 255 };

// Lines of one kind: how many, and the first of them.
struct LineList {
    uint32_t count;
    uint32_t first[kReportListed];
};

// The bits of the writers map: one per input, one for the stamped bytes.
enum : uint8_t {
    kWriterFirmware = 0x01,
    kWriterBoot = 0x02,
    kWriterDsc = 0x04,
    kWriterOdc = 0x08,
    kWriterStamp = 0x80,  // sums and mirror block, stamped after every file
};

// One input file (F/W, boot, Dsc or Odc).
struct InputReport {
    const char* path;
    uint8_t bit;          // this input's writer bit
    uint8_t* writers;     // one byte per image offset: the bits of the inputs
                          // that stored bytes there; shared by all inputs
    uint32_t mapSize;     // bytes of writers
    uint32_t base;        // image offset of the buffer the reader fills (a window's start)

    bool opened;          // the kind test opened the file
    bool sRecords;        // its first line began "S00E0000"
    int firstSize;        // characters of the first line as read, -1: none
    char first[40];       // its first characters (not terminated)
    ImageFileKind kind;   // as loaded

    uint32_t lines;       // S-records: lines read
    uint32_t records;     // data records stored
    uint32_t bytes;       // bytes stored, by records or a binary read
    LineList badSum;      // checksum wrong
    LineList cut;         // fewer digits than the byte count calls for
    LineList nonHex;      // a character that is not a hex digit, read as 0
    LineList afterSum;    // hex digits after the checksum (two records on one line)
    LineList smallCount;  // a byte count below its address and checksum
    LineList tooLong;     // longer than a record of byte count 0xFF
    LineList afterEnd;    // data records after the termination record
    bool continues;       // the line in hand goes on in the next read
    uint32_t endLine;     // first S7, S8 or S9 record, 0 none
    char endType;
    uint32_t stopLine;    // the line that ended reading with a format error, 0 none
    uint32_t lastSize;    // characters of the line in hand (without LF), kept in last
    char last[24];        // its first characters
    char sha256[kSha256HexSize];  // the file's SHA-256 in hex; empty: not read whole
};

// The header file.
enum : uint32_t { kHeaderReportLines = 5, kHeaderReportText = 40 };
struct HeaderReport {
    uint32_t lines;       // lines read (the reader stops at the fifth)
    struct Line {
        uint32_t size;    // characters of its text (up to LF or NUL)
        bool nul;         // a NUL byte ended the text before the LF
        bool bom;         // it begins with a UTF-8 byte order mark (not counted as bad)
        uint32_t bad;     // characters outside printable ASCII
        uint32_t badAt;   // position of the first of them, from 1
        uint8_t badByte;  // its value
        char text[kHeaderReportText];  // its first characters
    } line[kHeaderReportLines];
};

// A record of the input to watch: path, its writer bit and the shared map.
void StartInputReport(InputReport* report, const char* path, uint8_t bit, uint8_t* writers,
                      uint32_t mapSize);

// ---- filled by the readers ------------------------------------------------
// The first line as the kind test read it (size -1: there was none), and
// whether it made the file an S-record file.
void ReportFirstLine(InputReport* report, const char* line, int size, bool sRecords);
// Every line the S-record reader takes, before it acts on it.
void ReportLine(InputReport* report, const char* line, int size);
// n bytes stored at offset address of the reader's buffer.
void ReportStored(InputReport* report, uint32_t address, uint32_t n);
// An S7, S8 or S9 record in the current line.
void ReportEnd(InputReport* report, char type);
// The current line ended reading with a format error.
void ReportStop(InputReport* report);
// One header line as read (size characters, as ReadTextLine returned).
void ReportHeaderLine(HeaderReport* report, const char* line, int size);

// ---- printed by the check run ---------------------------------------------
// Each prints its "check: " lines and returns the number of problems.
uint32_t PrintInputReport(const InputReport* report);
// result: what ReadHeaderFile returned.
uint32_t PrintHeaderReport(const char* path, const HeaderReport* report, int result);
// The ranges of offsets in [from, to) whose map byte has every bit of all
// and none of none: their number, and with print set, the ranges as
// "0x01000-0x1FFFF, 0x20000-0x20FFF" (the first kReportListed, then how
// many more).
uint32_t Ranges(const uint8_t* writers, uint32_t from, uint32_t to, uint8_t all, uint8_t none,
                bool print);
// text as a quoted C string, non-printables as \xHH, at most size bytes.
void PrintQuoted(const char* text, uint32_t size, bool more);
