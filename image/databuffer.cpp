// SPDX-License-Identifier: MIT
// Byte buffers: one allocation holds the record and its storage, so a
// failed allocation leaves nothing behind.
#include "image/databuffer.h"

#include <cstdlib>
#include <cstring>

DataBuffer* AllocBuffer(uint32_t capacity) {
    void* block = std::malloc(sizeof(DataBuffer) + static_cast<size_t>(capacity));
    if (block == nullptr) return nullptr;
    DataBuffer* buffer = static_cast<DataBuffer*>(block);
    buffer->capacity = capacity;
    buffer->length = 0;
    buffer->data = reinterpret_cast<uint8_t*>(buffer + 1);
    return buffer;
}

void FillBuffer(DataBuffer* buffer) { std::memset(buffer->data, 0xFF, buffer->capacity); }

void FreeBuffer(DataBuffer* buffer) { std::free(buffer); }
