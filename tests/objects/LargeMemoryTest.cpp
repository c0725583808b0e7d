// Memory for large tables: blocks mapped on their own must come back whole and never touch
// their neighbours, whatever their size around the mapping threshold and the huge-page size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZELargeMemory.h"

namespace pdf {
namespace {

TEST(LargeMemory, BlocksOfEverySizeHoldTheirBytesAndFreeCleanly) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const std::size_t sizes[] = {1,
                                 4096,
                                 LargeBlockThreshold - 1,
                                 LargeBlockThreshold,
                                 2 * MiB - 1,
                                 2 * MiB,
                                 2 * MiB + 1,
                                 5 * MiB + 123};
    // All alive at once, each filled with its own byte, then checked and freed in another
    // order: a block freed with the wrong length would take a neighbour's pages along.
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t size : sizes) {
            auto* block = static_cast<unsigned char*>(AllocateLarge(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
            for (std::size_t i = 0; i < size; ++i)
                block[i] = static_cast<unsigned char>(blocks.size());
            blocks.emplace_back(block, size);
        }
    }
    for (std::size_t k = 0; k < blocks.size(); k += 2) {
        const auto [block, size] = blocks[k];
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], static_cast<unsigned char>(k)) << "block " << k << " byte " << i;
        FreeLarge(block, size);
    }
    for (std::size_t k = 1; k < blocks.size(); k += 2) {
        const auto [block, size] = blocks[k];
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], static_cast<unsigned char>(k)) << "block " << k << " byte " << i;
        FreeLarge(block, size);
    }
}

TEST(LargeMemory, VectorGrowingPastTheThresholdKeepsItsItems) {
    TLargeVector<int64_t> numbers;
    for (int64_t i = 0; i < 1'000'000; ++i)
        numbers.push_back(i * 7);
    numbers.shrink_to_fit();
    for (int64_t i = 0; i < 1'000'000; ++i)
        ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i * 7);
}

// Entries given back are used again, so a document that loads again (a repair) or adds and
// deletes objects does not grow; every entry is distinct while alive.
TEST(LargeMemory, EntrySlotsAreReusedAndNeverShared) {
    TSlotPool pool(sizeof(TPDFIndObj), alignof(TPDFIndObj));
    std::vector<void*> slots;
    for (int i = 0; i < 50'000; ++i)
        slots.push_back(pool.Take());
    std::vector<void*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]),
                  static_cast<std::ptrdiff_t>(sizeof(TPDFIndObj)));
    for (void* slot : slots)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % alignof(TPDFIndObj), 0u);
    for (int i = 0; i < 1000; ++i)
        pool.Give(slots[static_cast<std::size_t>(i)]);
    std::vector<void*> again;
    for (int i = 0; i < 1000; ++i)
        again.push_back(pool.Take());
    std::sort(again.begin(), again.end());
    std::vector<void*> given(slots.begin(), slots.begin() + 1000);
    std::sort(given.begin(), given.end());
    EXPECT_EQ(again, given);

    // A table loaded again reserves room for as many: the slots given back serve, no block
    // is added (a document reloaded over and over would grow without bound).
    for (int i = 0; i < 1000; ++i)
        slots[static_cast<std::size_t>(i)] = again[static_cast<std::size_t>(i)];
    for (void* slot : slots)
        pool.Give(slot);
    const std::size_t held = pool.BlockBytes();
    pool.Reserve(slots.size());
    EXPECT_EQ(pool.BlockBytes(), held);
    std::vector<void*> reloaded;
    for (std::size_t i = 0; i < slots.size(); ++i)
        reloaded.push_back(pool.Take());
    std::sort(reloaded.begin(), reloaded.end());
    EXPECT_EQ(reloaded, sorted);
}

}  // namespace
}  // namespace pdf
