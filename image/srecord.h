// Motorola S-record firmware files and the loader that tells them from
// binary images.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

struct InputReport;

// What LoadImageFile loaded: the kind of the file, or nothing.
enum ImageFileKind : uint16_t { kLoadFailed = 0, kSRecordFile = 1, kBinaryFile = 2 };

// The file into the buffer, by its kind; kLoadFailed with its message.
// A report, when given, learns what the readers saw (fwopx --check).
ImageFileKind LoadImageFile(const char* path, DataBuffer* buffer, InputReport* report = nullptr);
// 1 when the first line begins "S00E0000", else 0 (no message).
int IsSRecordFile(const char* path);
// 0 success (length = capacity), 1 failure.
int ReadSRecordFile(const char* path, DataBuffer* buffer);
// 16 * HexDigit(text[0]) + HexDigit(text[1]).
uint8_t HexByte(const char* text);
