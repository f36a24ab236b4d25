#include "platform/hugepagearena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

TEST(HugePageArena, BlocksAreAlignedApartAndFreedOnlyWhenTheirs)
{
    std::vector<char *> blocks;
    // More than one region's worth, so that a second region is mapped and both are given back.
    for (int i = 0; i < 2100; ++i) {
        auto *b = static_cast<char *>(hugePageArenaAllocate(32768 + size_t(i % 7)));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
        std::memset(b, i & 0xFF, 32768);
        blocks.push_back(b);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][32767]),
                  static_cast<unsigned char>(i & 0xFF))
            << i;

    void *heap = std::malloc(64);
    EXPECT_FALSE(hugePageArenaFree(heap));
    std::free(heap);
    for (char *b : blocks)
        EXPECT_TRUE(hugePageArenaFree(b));
    // Every region went with its last block: the pointers are no longer the arena's.
    EXPECT_FALSE(hugePageArenaFree(blocks.front()));
    EXPECT_FALSE(hugePageArenaFree(blocks.back()));
}

TEST(HugePageArena, EmptyAndOversizedRequestsAreLeftToTheHeap)
{
    EXPECT_EQ(hugePageArenaAllocate(0), nullptr);
    EXPECT_EQ(hugePageArenaAllocate(size_t(1) << 30), nullptr);
}
