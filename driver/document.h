// SPDX-License-Identifier: MIT
// What a run did, as one JSON document on standard output (--json) and, for
// an update that reached a drive, as one line of the history of updates.
// The documents are written from the run's own records once the run has
// ended; the text the run would have printed comes along as "output".
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/advice.h"
#include "driver/identity.h"
#include "driver/json.h"
#include "image/databuffer.h"
#include "platform/machine.h"
#include "platform/passthrough.h"
#include "platform/platform.h"
#include "update/microcode.h"

struct CheckReport;
struct Settings;

enum : int { kJsonFormatVersion = 1 };

// Where an update run of fwopx stopped before its first vendor command, or
// kUpdate: the update was started.
enum class RunStop : uint8_t { kCommandLine, kImage, kHeader, kDamaged, kOpen, kIdentify, kUpdate };

// An update run of fwopx (not --check, not -C), as it goes.
struct UpdateRecord {
    bool json;                         // --json
    std::vector<std::string> command;  // the command line as given, the program first
    const Settings* settings;          // null until the command line was read
    const CheckReport* seen;           // the inputs as read, or null (a dry run)
    const DataBuffer* image;           // the stamped image, or null
    RunStop stop;
    bool hasBefore, hasAfter;          // INQUIRY data before the update and after the commit
    uint8_t before[kInquiryLength], after[kInquiryLength];
    UpdateEnd end;                     // how the update ended (reached kDone: committed)
    uint32_t elapsed[8];               // by UpdateStep, kNotTimed where none
    const Machine* machine;            // whose history place it is (historyPlace)
    HistoryPlace place;
    AppendFile history;                // opened while privileges last
    bool historyTried, historyOpen;
    bool documentWritten;              // the run's document is out already (--check writes its own)
};
// A run of argv starting: nothing done yet, json off until --json is read.
void StartUpdateRecord(UpdateRecord* record, char** argv);
// The history opened for the record to come (before the drive is opened:
// the run may give up the rights the history's place needs).
void OpenHistory(UpdateRecord* record);
// The end of the run: the history's line when the update reached a drive
// (or one line on standard error that it could not be written), then with
// --json the document on standard output.
void EndUpdateRecord(UpdateRecord* record, int status);

// fwopx --check --json: the inputs, the image (null: not built), the
// problems the check printed (others: the other names it reports on, the
// header file and the device, each may be null), the verdict.
void WriteCheckDocument(const CheckReport* check, const DataBuffer* image,
                        std::initializer_list<const char*> others, uint32_t problems, int status);

// fwid --json, one drive: the drive named (device, or the IDE channel),
// its INQUIRY data when it answered; pass the machine's pass-through.
void WriteFwidDocument(const PassThrough* pass, const char* device, uint16_t portBase,
                       bool isMaster, const uint8_t* identity, int status);
// fwid --scan --json: one entry per device listed.
struct ScanEntry {
    std::string name, secondName;
    bool answered;
    uint8_t identity[kInquiryLength];
};
void WriteScanDocument(const PassThrough* pass, const std::vector<ScanEntry>& entries,
                       int status);

// fwopx --history: the records as a table, or with json as one document.
// 0 shown (also none); 1 the history cannot be read.
int ShowHistory(bool json, const Machine* machine);
