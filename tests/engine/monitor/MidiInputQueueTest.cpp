/*
 * Tests MidiInputQueue, a bounded queue with push, peek and pop. A full queue must refuse new
 * entries without overwriting, and a lost claim must be reported as contention, not as fullness.
 * With many producers and one consumer, every entry must arrive exactly once, in each producer's
 * push order. Entries carry a session id and a sequence number in event.value, so order can be
 * checked on the reading side.
 */
#include "engine/monitor/MidiInputQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The value serves as a sequence number; the multi-producer test also reuses the session id as the
// producer's index.
MidiInputEntry numbered(std::uint64_t session, std::int32_t value)
{
    MidiInputEntry entry;
    entry.sessionId = session;
    entry.event.value = value;
    return entry;
}

// Exactly capacity pushes succeed; the next one is refused as full.
TEST(MidiInputQueue, AFullQueueRefusesWithoutOverwritingAndTakesMoreOnceRead)
{
    MidiInputQueue queue;
    EXPECT_EQ(queue.peek(), nullptr);
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(MidiInputQueue::capacity); ++index)
        ASSERT_EQ(queue.push(numbered(1, index)), MidiInputPushResult::pushed);
    EXPECT_EQ(queue.push(numbered(1, -1)), MidiInputPushResult::full);

    // The oldest entry is untouched and comes out first; its place then takes the next lap.
    ASSERT_NE(queue.peek(), nullptr);
    EXPECT_EQ(queue.peek()->event.value, 0);
    queue.pop();
    // The slot freed by a single pop takes the next entry, which comes out only after the
    // remaining original entries, after the wrap.
    EXPECT_EQ(queue.push(numbered(1, 5000)), MidiInputPushResult::pushed);
    for (std::int32_t expected = 1; expected < static_cast<std::int32_t>(MidiInputQueue::capacity);
         ++expected)
    {
        ASSERT_NE(queue.peek(), nullptr);
        ASSERT_EQ(queue.peek()->event.value, expected);
        queue.pop();
    }
    ASSERT_NE(queue.peek(), nullptr);
    EXPECT_EQ(queue.peek()->event.value, 5000);
    queue.pop();
    EXPECT_EQ(queue.peek(), nullptr);
    // Once drained, the read and write indices meet.
    EXPECT_EQ(queue.readIndex(), queue.writeIndex());
}

// Under simulated contention a push stores nothing and reports contended, which callers can tell
// apart from a full queue.
TEST(MidiInputQueue, ClaimsLostToOtherProducersGiveUpWithoutReportingAFullQueue)
{
    MidiInputQueue queue;
    queue.simulateContention(true);
    EXPECT_EQ(queue.push(numbered(1, 1)), MidiInputPushResult::contended);
    EXPECT_EQ(queue.peek(), nullptr);
    queue.simulateContention(false);
    EXPECT_EQ(queue.push(numbered(1, 1)), MidiInputPushResult::pushed);
}

// Four producers push numbered entries while one consumer reads: nothing is lost or duplicated
// and each producer's entries arrive in the order it pushed them.
TEST(MidiInputQueue, ManyProducersAndOneConsumerLoseNothingAndKeepEachProducersOrder)
{
    constexpr int producers = 4;
    constexpr std::int32_t perProducer = 20000;
    MidiInputQueue queue;
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back(
            [&queue, producer]
            {
                for (std::int32_t value = 0; value < perProducer;)
                {
                    // Any result other than pushed, whether full or contended, leaves the value
                    // unchanged and is retried after yielding.
                    if (queue.push(numbered(static_cast<std::uint64_t>(producer), value)) ==
                        MidiInputPushResult::pushed)
                        ++value;
                    else
                        std::this_thread::yield();
                }
            });

    // Holds the next value expected from each producer; a gap or repeat fails the ASSERT_EQ at
    // 503.
    std::array<std::int32_t, producers> next {};
    std::int64_t received = 0;
    while (received < static_cast<std::int64_t>(producers) * perProducer)
    {
        const MidiInputEntry* entry = queue.peek();
        if (entry == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        // The session id carries the producer's index here, so it must fall inside the table.
        const auto producer = static_cast<std::size_t>(entry->sessionId);
        ASSERT_LT(producer, next.size());
        ASSERT_EQ(entry->event.value, next[producer]);
        ++next[producer];
        // Pop only after the entry has been checked, since peek returns a pointer into the queue's
        // storage.
        queue.pop();
        ++received;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(queue.peek(), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
