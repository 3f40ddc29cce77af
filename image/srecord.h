// Motorola S-record firmware files and the loader that tells them from
// binary images.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

struct InputReport;

// 0 failed, 1 an S-record file was loaded, 2 a binary file was loaded.
// A report, when given, learns what the readers saw (fwopx --check).
uint16_t LoadImageFile(const char* path, DataBuffer* buffer, InputReport* report = nullptr);
// 1 when the first line begins "S00E0000", else 0 (no message).
int IsSRecordFile(const char* path);
// 0 success (length = capacity), 1 failure.
int ReadSRecordFile(const char* path, DataBuffer* buffer);
// 16 * HexDigit(text[0]) + HexDigit(text[1]).
uint8_t HexByte(const char* text);
