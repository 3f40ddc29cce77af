// SPDX-License-Identifier: MIT
// Raw binary image files, read and written in pieces of 32,768 bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include "image/databuffer.h"
#include "platform/result.h"

struct TextFile;

// kDone: the file read, its size in length; kFailed (length 0) when it
// cannot be opened or read, does not fit, or is empty.
Result ReadBinaryFile(const char* path, DataBuffer* buffer);
// The same from a file already open, read from its current position and
// closed; path names it in messages.  start, when given, holds the bytes
// already read from the file up to that position (a text file rewound to
// its start, RewindTextFile): they are taken from there, not read again.
Result ReadOpenBinaryFile(FILE* file, const char* path, DataBuffer* buffer,
                          const TextFile* start = nullptr);
// kDone: the first length bytes written; kFailed on every failure and for
// a length of 0 (with its message when there was one).  The file
// replaces its name only once it is whole; after a failed or empty output
// no file of the name is left.
Result WriteBinaryFile(const char* path, DataBuffer* buffer);
