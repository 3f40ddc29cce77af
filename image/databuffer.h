// SPDX-License-Identifier: MIT
// A run of bytes with its allocated size and the number of valid bytes.
#pragma once
#include <cstdint>

struct DataBuffer {
    uint32_t capacity;  // bytes of storage behind data
    uint32_t length;    // bytes of valid content, counted from data
    uint8_t* data;      // capacity bytes, one flat array
};

// A new buffer of the given capacity with length 0, or null when memory is
// short (then nothing stays allocated).  The storage is not cleared.
DataBuffer* AllocBuffer(uint32_t capacity);

// Sets every byte of the storage to 0xFF (the erased state of flash).
void FillBuffer(DataBuffer* buffer);

// Releases a buffer made by AllocBuffer (null is allowed).  A run holds its
// buffers to its end; only a front end that runs fwopx again in the same
// process lets go of the previous run's buffers this way.
void FreeBuffer(DataBuffer* buffer);
