/*
 * Checks HistoryRecordQueue, a first-in first-out queue of MIDI history records stored in
 * fixed-size blocks drawn from a shared HistoryRecordBlocks pool. Each test record carries its
 * sequence number in framesRendered, so numbersIn reads the queue's order back and range builds
 * the expected half-open sequence. The tests cover order across block boundaries, reuse of freed
 * blocks by other queues on the same pool, when the heap is asked for blocks, and copy and move
 * behaviour.
 */
#include "engine/live/HistoryRecordQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

MidiHistoryRecord queued(std::uint64_t number)
{
    MidiHistoryRecord record;
    record.kind = MidiHistoryRecordKind::Event;
    record.framesRendered = number;
    return record;
}

std::vector<std::uint64_t> numbersIn(const HistoryRecordQueue& queue)
{
    std::vector<std::uint64_t> numbers;
    for (const MidiHistoryRecord& record : queue)
        numbers.push_back(record.framesRendered);
    return numbers;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t number = from; number < to; ++number)
        numbers.push_back(number);
    return numbers;
}

constexpr std::uint64_t block = HistoryRecordBlocks::recordsPerBlock;

// First in, first out across block boundaries, with and without a shared reservation.
TEST(HistoryRecordQueue, KeepsTheOrderAcrossBlocksWhilePushingAndPopping)
{
    // With 0 reserved, every block comes from the heap; 8 reserved blocks cover the four this test
    // needs.
    for (const std::size_t reserved : { std::size_t { 0 }, std::size_t { 8 } })
    {
        auto blocks = std::make_shared<HistoryRecordBlocks>(reserved);
        blocks->makeResident();
        HistoryRecordQueue queue(blocks);
        // 3·block + 5 records span four blocks. Popping block + 2 empties the first block and two
        // slots of the second, and pushing up to 4·block fills the fourth block exactly.
        for (std::uint64_t number = 0; number < 3 * block + 5; ++number)
            queue.push_back(queued(number));
        for (std::uint64_t number = 0; number < block + 2; ++number)
            queue.pop_front();
        for (std::uint64_t number = 3 * block + 5; number < 4 * block; ++number)
            queue.push_back(queued(number));
        EXPECT_EQ(numbersIn(queue), range(block + 2, 4 * block)) << "reserved " << reserved;
        // Records block + 2 to 4·block − 1 remain, which is 3·block − 2 of them, and index block
        // holds record 2·block + 2.
        EXPECT_EQ(queue.size(), 3 * block - 2);
        EXPECT_EQ(queue.front().framesRendered, block + 2);
        EXPECT_EQ(queue.back().framesRendered, 4 * block - 1);
        EXPECT_EQ(queue[block].framesRendered, 2 * block + 2);
        // The four blocks are all heap blocks without a reservation and none of them are with
        // eight reserved.
        EXPECT_EQ(blocks->heapBlocks(), reserved == 0 ? 4U : 0U) << "reserved " << reserved;

        while (!queue.empty())
            queue.pop_front();
        queue.pop_front(); // nothing to take: nothing happens
        EXPECT_TRUE(numbersIn(queue).empty());
        queue.push_back(queued(42));
        EXPECT_EQ(numbersIn(queue), (std::vector<std::uint64_t> { 42 }));
    }
}

// Freed blocks serve the next queue, so memory stays at the high-water mark; past the reservation
// blocks come from the heap.
TEST(HistoryRecordQueue, FreedBlocksAreReusedBeforeTheHeapIsAsked)
{
    // Two reserved blocks, so the first queue's three blocks are the two reserved ones plus one
    // from the heap.
    auto blocks = std::make_shared<HistoryRecordBlocks>(2);
    {
        HistoryRecordQueue first(blocks);
        for (std::uint64_t number = 0; number < 3 * block; ++number)
            first.push_back(queued(number));
        EXPECT_EQ(blocks->heapBlocks(), 1U);
    }
    // When first is destroyed its three blocks go back to the pool, and second and third together
    // need exactly three.
    HistoryRecordQueue second(blocks);
    HistoryRecordQueue third(blocks);
    for (std::uint64_t number = 0; number < 2 * block; ++number)
        second.push_back(queued(number));
    for (std::uint64_t number = 0; number < block; ++number)
        third.push_back(queued(number));
    EXPECT_EQ(blocks->heapBlocks(), 1U) << "three freed blocks served three new ones";
    EXPECT_EQ(numbersIn(second), range(0, 2 * block));
    EXPECT_EQ(numbersIn(third), range(0, block));
    third.clear();
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(numbersIn(second), range(0, 2 * block)) << "a neighbour's clear leaves its records alone";
}

TEST(HistoryRecordQueue, CopiesAreIndependentAndMovesTakeTheRecords)
{
    HistoryRecordQueue original; // blocks of its own on the first record
    for (std::uint64_t number = 0; number < block + 3; ++number)
        original.push_back(queued(number));
    original.pop_front();

    // The copy gets its own records, so changes to either queue after this line do not show in the
    // other.
    HistoryRecordQueue copy = original;
    original.push_back(queued(900));
    copy.pop_front();
    EXPECT_EQ(numbersIn(original).back(), 900U);
    // original holds 1 to block + 2 plus 900, while the copy has lost record 1 and holds 2 to
    // block + 2.
    EXPECT_EQ(numbersIn(copy), range(2, block + 3));

    HistoryRecordQueue moved = std::move(copy);
    EXPECT_EQ(numbersIn(moved), range(2, block + 3));
    copy = moved; // a moved-from queue can be assigned again
    EXPECT_EQ(numbersIn(copy), numbersIn(moved));
    moved = std::move(original);
    // moved took over original's block + 3 records: 1 to block + 2, then 900.
    EXPECT_EQ(moved.size(), block + 3);
    EXPECT_EQ(moved.front().framesRendered, 1U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
