// Raw binary image files, read and written in pieces of 32,768 bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include "image/databuffer.h"

struct TextFile;

// Bytes read (also stored in length), 0 on every failure.
uint32_t ReadBinaryFile(const char* path, DataBuffer* buffer);
// The same from a file already open, read from its current position and
// closed; path names it in messages.  start, when given, holds the bytes
// already read from the file up to that position (a text file rewound to
// its start, RewindTextFile): they are taken from there, not read again.
uint32_t ReadOpenBinaryFile(FILE* file, const char* path, DataBuffer* buffer,
                            const TextFile* start = nullptr);
// Bytes written (the first length bytes), 0 on every failure.  The file
// replaces its name only once it is whole; after a failed or empty output
// no file of the name is left.
uint32_t WriteBinaryFile(const char* path, DataBuffer* buffer);
