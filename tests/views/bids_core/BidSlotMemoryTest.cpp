#include "ZuBidSlotMemory.h"
#include "ZuYestbidProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qv;

namespace {

// The values of one stack of the standard day.
constexpr std::size_t DayBlock = 13 * BidSlotCount;

bool AllZero(const double* Block, std::size_t Count)
{
    return std::all_of(Block, Block + Count, [](double v) { return v == 0; });
}

} // namespace

TEST(BidSlotMemory, BlocksComeZeroedApartAndZeroedAgainWhenReused)
{
    const std::size_t heldBefore = BidSlotMemory::BytesHeld();
    const std::size_t inUseBefore = BidSlotMemory::BytesInUse();
    // Enough blocks for several regions.
    std::vector<double*> blocks;
    for (int i = 0; i < 300; ++i) {
        blocks.push_back(BidSlotMemory::Allocate(DayBlock));
        ASSERT_TRUE(AllZero(blocks.back(), DayBlock)) << i;
        std::fill_n(blocks.back(), DayBlock, double(i + 1));
    }
    // No block overlaps another: each still holds its own number.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        ASSERT_TRUE(std::all_of(blocks[i], blocks[i] + DayBlock, [i](double v) { return v == double(i + 1); })) << i;

    // Blocks given back and taken again read 0, not what they held.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        BidSlotMemory::Release(blocks[i], DayBlock);
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i] = BidSlotMemory::Allocate(DayBlock);
        ASSERT_TRUE(AllZero(blocks[i], DayBlock)) << i;
    }
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        ASSERT_EQ(blocks[i][DayBlock - 1], double(i + 1)) << i;

    // Small blocks, and blocks of other sizes, serve alike.
    double* small = BidSlotMemory::Allocate(13 * 2);
    double* other = BidSlotMemory::Allocate(13 * 100);
    EXPECT_TRUE(AllZero(small, 13 * 2));
    EXPECT_TRUE(AllZero(other, 13 * 100));
    BidSlotMemory::Release(small, 13 * 2);
    BidSlotMemory::Release(other, 13 * 100);
    BidSlotMemory::Release(nullptr, DayBlock);

    const std::size_t heldWhileUsed = BidSlotMemory::BytesHeld();
    for (double* block : blocks)
        BidSlotMemory::Release(block, DayBlock);
    // The emptied regions may be kept for the next load, never more than were used
    // (none where the heap serves every block, as under the address sanitizer).
    EXPECT_LE(BidSlotMemory::BytesHeld(), heldWhileUsed);
    EXPECT_EQ(BidSlotMemory::BytesInUse(), inUseBefore);
    if (heldWhileUsed == heldBefore) {
        EXPECT_EQ(BidSlotMemory::BytesHeld(), 0u);
    }

    // A load after the last one gets zeroed blocks again, from kept regions or not.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = BidSlotMemory::Allocate(DayBlock);
        ASSERT_TRUE(AllZero(blocks[i], DayBlock)) << i;
    }
    EXPECT_LE(BidSlotMemory::BytesHeld(), heldWhileUsed);
    for (double* block : blocks)
        BidSlotMemory::Release(block, DayBlock);
}
