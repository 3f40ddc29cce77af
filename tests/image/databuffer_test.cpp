// SPDX-License-Identifier: MIT
#include "image/databuffer.h"

#include <gtest/gtest.h>

#include "tests/image/fail_malloc.h"

TEST(DataBuffer, NewBufferHasItsCapacityAndNoContent) {
    DataBuffer* b = AllocBuffer(0x430);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 0x430u);
    EXPECT_EQ(b->length, 0u);
    b->data[0x42F] = 1;  // the whole storage is there (ASan checks the end)
    FreeBuffer(b);
}

TEST(DataBuffer, FillReachesEveryByteAcross64K) {
    DataBuffer* b = AllocBuffer(0x21000);
    ASSERT_NE(b, nullptr);
    for (uint32_t i = 0; i < b->capacity; ++i) b->data[i] = static_cast<uint8_t>(i);
    FillBuffer(b);
    for (uint32_t at : {0u, 0xFFFFu, 0x10000u, 0x20FFFu}) EXPECT_EQ(b->data[at], 0xFF) << at;
    for (uint32_t i = 0; i < b->capacity; ++i) ASSERT_EQ(b->data[i], 0xFF) << i;
    FreeBuffer(b);
}

TEST(DataBuffer, FillOfEmptyBufferWritesNothing) {
    DataBuffer* b = AllocBuffer(0);
    ASSERT_NE(b, nullptr);
    FillBuffer(b);  // a write would land outside the allocation
    EXPECT_EQ(b->length, 0u);
    FreeBuffer(b);
}

TEST(DataBuffer, ShortMemoryGivesNullAndLeavesNothingAllocated) {
    // Memory runs out at each allocation in turn until one buffer can be
    // made: each attempt before gives null, and whatever it did get first
    // is given back (the leak checker of the sanitizer build sees it).
    for (int at = 1;; ++at) {
        SCOPED_TRACE(at);
        RunOutOfMemoryAt(at);
        DataBuffer* b = AllocBuffer(0x21000);
        bool ranOut = MemoryRanOut();
        RunOutOfMemoryAt(0);
        if (!ranOut) {
            ASSERT_NE(b, nullptr);
            FreeBuffer(b);
            break;
        }
        EXPECT_EQ(b, nullptr);
    }
}
