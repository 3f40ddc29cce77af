// The run of fwopx from the banner to the exit status.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

// argv: the program path, the arguments, a null entry.  Returns the exit
// status: 0 after a completed update or conversion, 1 after any failure.
// Other front ends (the simulated drive) call it with their own argv.
int FwopxMain(char** argv);

// Convert-only outputs, named after the input in the current directory.
// 0 written, 1 failed.
uint16_t WriteBootBin(const char* bootFile, DataBuffer* image);
uint16_t WriteFirmwareBin(const char* fwFile, DataBuffer* image);
// The output name for an input path: name part, at most 8 characters, ".bin".
// out must hold at least 13 bytes.
void BinOutputName(const char* inputPath, char* out);
