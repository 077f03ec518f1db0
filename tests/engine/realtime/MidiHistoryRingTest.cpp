#include "engine/realtime/MidiHistoryRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

MidiHistoryRecord numbered(std::uint64_t number)
{
    MidiHistoryRecord record;
    record.kind = MidiHistoryRecordKind::Event;
    record.sessionId = number;
    return record;
}

TEST(MidiHistoryRing, TakingFromAnEmptyRingReturnsNothingAndLeavesTheCountersAlone)
{
    MidiHistoryRing ring;
    EXPECT_TRUE(ring.takeAll().empty());
    EXPECT_EQ(ring.readCounter(), 0U);
    EXPECT_EQ(ring.writeCounter(), 0U);
}

TEST(MidiHistoryRing, AFullRingRefusesTheNextRecordWithoutOverwritingAndWrapsOnceRead)
{
    MidiHistoryRing ring;
    for (std::uint64_t number = 0; number < MidiHistoryRing::capacity; ++number)
        ASSERT_TRUE(ring.append(numbered(number)));
    EXPECT_FALSE(ring.append(numbered(999999)));
    EXPECT_EQ(ring.writeCounter(), MidiHistoryRing::capacity);

    const auto first = ring.takeAll();
    ASSERT_EQ(first.size(), MidiHistoryRing::capacity);
    for (std::uint64_t number = 0; number < MidiHistoryRing::capacity; ++number)
        ASSERT_EQ(first[number].sessionId, number);
    EXPECT_EQ(ring.readCounter(), MidiHistoryRing::capacity);

    // Past the end of the slots the counters keep running and the order holds.
    for (std::uint64_t number = 0; number < 3; ++number)
        ASSERT_TRUE(ring.append(numbered(100 + number)));
    const auto second = ring.takeAll();
    ASSERT_EQ(second.size(), 3U);
    EXPECT_EQ(second[0].sessionId, 100U);
    EXPECT_EQ(second[2].sessionId, 102U);
}

// Draining in place: the records arrive where the ring holds them, oldest first, in two runs when
// they wrap past the end of the slots; a reader that throws still used up its run.
TEST(MidiHistoryRing, DrainingHandsOverTheUnreadRecordsInPlaceAcrossTheWrap)
{
    MidiHistoryRing ring;
    const auto noReader = [](std::span<const MidiHistoryRecord>) {};
    EXPECT_EQ(ring.drain(noReader), 0U);

    constexpr std::uint64_t head = MidiHistoryRing::capacity - 5;
    for (std::uint64_t number = 0; number < head; ++number)
        ASSERT_TRUE(ring.append(numbered(number)));
    EXPECT_EQ(ring.drain(noReader), head);
    for (std::uint64_t number = 0; number < 12; ++number)
        ASSERT_TRUE(ring.append(numbered(1000 + number)));

    std::vector<std::size_t> runs;
    std::vector<std::uint64_t> seen;
    EXPECT_EQ(ring.drain(
                  [&](std::span<const MidiHistoryRecord> run)
                  {
                      runs.push_back(run.size());
                      for (const MidiHistoryRecord& record : run)
                          seen.push_back(record.sessionId);
                  }),
              12U);
    EXPECT_EQ(runs, (std::vector<std::size_t> { 5, 7 }));
    ASSERT_EQ(seen.size(), 12U);
    for (std::uint64_t number = 0; number < 12; ++number)
        EXPECT_EQ(seen[number], 1000 + number);
    EXPECT_EQ(ring.readCounter(), ring.writeCounter());

    ASSERT_TRUE(ring.append(numbered(7)));
    EXPECT_THROW(ring.drain([](std::span<const MidiHistoryRecord>) { throw std::runtime_error("reader"); }),
                 std::runtime_error);
    EXPECT_EQ(ring.readCounter(), ring.writeCounter()) << "a run is never handed over twice";
    EXPECT_TRUE(ring.takeAll().empty());
}

// One thread writes numbered records as fast as the ring takes them while another drains: every
// record arrives once, in order, and none is read before it was written whole.
TEST(MidiHistoryRing, AWriterAndAReaderOnTwoThreadsLoseNothingAndKeepTheOrder)
{
    MidiHistoryRing ring;
    constexpr std::uint64_t total = 300000;
    std::thread writer(
        [&ring]
        {
            for (std::uint64_t number = 0; number < total;)
            {
                MidiHistoryRecord record = numbered(number);
                record.framesRendered = number * 3;
                if (ring.append(record))
                    ++number;
                else
                    std::this_thread::yield();
            }
        });
    std::uint64_t expected = 0;
    std::uint64_t misplaced = 0;
    while (expected < total)
    {
        for (const MidiHistoryRecord& record : ring.takeAll())
        {
            if (record.sessionId != expected || record.framesRendered != expected * 3)
                ++misplaced;
            ++expected;
        }
    }
    writer.join();
    EXPECT_EQ(misplaced, 0U);
    EXPECT_TRUE(ring.takeAll().empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
