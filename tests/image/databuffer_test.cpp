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

TEST(DataBuffer, FillReachesEveryByteAcross64KAndKeepsLength) {
    DataBuffer* b = AllocBuffer(0x21000);
    ASSERT_NE(b, nullptr);
    for (uint32_t i = 0; i < b->capacity; ++i) b->data[i] = static_cast<uint8_t>(i);
    b->length = 0x1234;
    FillBuffer(b);
    for (uint32_t at : {0u, 0xFFFFu, 0x10000u, 0x20FFFu}) EXPECT_EQ(b->data[at], 0xFF) << at;
    for (uint32_t i = 0; i < b->capacity; ++i) ASSERT_EQ(b->data[i], 0xFF) << i;
    EXPECT_EQ(b->length, 0x1234u);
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
    // Record and storage are one block, so a failed allocation holds none.
    FailMallocOfSize(sizeof(DataBuffer) + 0x21000, 1);
    EXPECT_EQ(AllocBuffer(0x21000), nullptr);
    EXPECT_EQ(MallocCallsOfSize(sizeof(DataBuffer) + 0x21000), 1);
    FailMallocOfSize(0, 0);
}
