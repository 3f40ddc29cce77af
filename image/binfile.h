// Raw binary image files, read and written in pieces of 32,768 bytes.
#pragma once
#include <cstdint>
#include "image/databuffer.h"

// Bytes read (also stored in length), 0 on every failure.
uint32_t ReadBinaryFile(const char* path, DataBuffer* buffer);
// Bytes written (the first length bytes), 0 on every failure; a failed or
// empty output is deleted.
uint32_t WriteBinaryFile(const char* path, DataBuffer* buffer);
