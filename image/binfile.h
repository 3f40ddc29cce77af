// Raw binary image files, read and written in pieces of 32,768 bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include "image/databuffer.h"

// Bytes read (also stored in length), 0 on every failure.
uint32_t ReadBinaryFile(const char* path, DataBuffer* buffer);
// The same from a file already open, read from its current position and
// closed; path names it in messages.
uint32_t ReadOpenBinaryFile(FILE* file, const char* path, DataBuffer* buffer);
// Bytes written (the first length bytes), 0 on every failure.  The file
// replaces its name only once it is whole; after a failed or empty output
// no file of the name is left.
uint32_t WriteBinaryFile(const char* path, DataBuffer* buffer);
