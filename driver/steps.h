// SPDX-License-Identifier: MIT
// The steps of a run of fwopx that its pre-flight report (--check,
// driver/check.cpp) takes too: the image built, the drive reached through
// --device opened and identified, the convert-only outputs named.
#pragma once
#include <cstdint>

#include "atapi/drive.h"
#include "atapi/run.h"
#include "driver/advice.h"
#include "image/databuffer.h"
#include "image/report.h"
#include "platform/result.h"

struct Settings;

// FW.bin, the convert-only output of the F/W file: the image's first bytes.
enum : uint32_t { kFirmwareBinSize = 0x20000 };

// The run's inputs, in the order they are loaded.
enum : int { kFirmwareInput, kBootInput, kDscInput, kOdcInput, kRunInputs };

// What a check run (--check) gathers while the run's own steps build the
// image: one report per input (F/W, boot, Dsc, Odc) over one writers map.
struct CheckReport {
    InputReport input[kRunInputs];
    uint8_t* writers;     // kImageSize bytes, zero at the start
    const char* stop;     // the first input whose load failed: the run stops there
    uint32_t problems;
    bool quiet;           // a run's own watch: nothing printed, the first failure ends it
};

// The image as every run builds it: filled, the F/W, boot, Dsc and Odc
// files loaded, then stamped.  kDone built; kFailed a load failed (with its
// message).  Without a check report the first failure ends it; with one,
// every input is loaded and reported, and nothing is stamped after a
// failure; a quiet report (the writers map may be null) only watches the
// run's own build.  fwKind and bootKind: what those two files were read as.
Result BuildImage(DataBuffer* image, const Settings* settings, const char* fwFile,
                  const char* bootFile, ImageFileKind* fwKind, ImageFileKind* bootKind,
                  CheckReport* check);

// --device: the drive opened through the pass-through, asked who it is (one
// INQUIRY) and checked against the block header at the front of header (a
// CD/DVD drive; the vendor and product, unless --force).  kDone: drive
// open, nothing else sent; kFailed refused or not reached, with its lines,
// and closed, and *end says how far it came.  identity receives the
// INQUIRY data (kInquiryLength bytes).
Result OpenDeviceDrive(const Settings* settings, const DataBuffer* header, RunContext* run,
                       Drive* drive, uint8_t* identity, IdentifyEnd* end);

// Convert-only outputs, named after the input in the current directory.
// kDone written, kFailed with its message.
Result WriteBootBin(const char* bootFile, DataBuffer* image);
Result WriteFirmwareBin(const char* fwFile, DataBuffer* image);
// The output name for an input path: name part, at most 8 characters, ".bin".
// out must hold kOutputNameSize bytes.
void BinOutputName(const char* inputPath, char* out);
// The boot file's output name into bootOutput (kOutputNameSize bytes); true when the F/W
// file's output has the same name (ignoring case).
bool OutputNamesCollide(const char* fwFile, const char* bootFile, char* bootOutput);
// The first convert-only output (boot, then F/W) that is one of the run's
// inputs (F/W, boot, Dsc or Odc file), its name into output (kOutputNameSize bytes);
// returns that input, or null when no output would replace an input.
const char* OutputOverInput(const char* fwFile, const char* bootFile, const Settings* settings,
                            char* output);
