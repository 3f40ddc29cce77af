// SPDX-License-Identifier: MIT
// Motorola S-record firmware files and the loader that tells them from
// binary images.
#pragma once
#include <cstdint>
#include "image/databuffer.h"
#include "image/report.h"
#include "platform/result.h"

// The file into the buffer, by its kind: kDone with *kind its kind, or
// kFailed with its message (*kind kNone).  A report, when given, learns what
// the readers saw (fwopx --check).
Result LoadImageFile(const char* path, DataBuffer* buffer, ImageFileKind* kind,
                     InputReport* report = nullptr);
// 1 when the first line begins "S00E0000", else 0 (no message).
int IsSRecordFile(const char* path);
// 0 success (length = capacity), 1 failure.
int ReadSRecordFile(const char* path, DataBuffer* buffer);
