#include "engine/monitor/MidiCaptureBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

MidiCaptureRecord eventRecord(std::uint64_t clock)
{
    MidiCaptureRecord record;
    record.kind = MidiCaptureRecordKind::event;
    record.takeId = 7;
    record.deviceSampleClock = clock;
    return record;
}

TEST(MidiCaptureBuffer, DrainingNothingReturnsAnEmptyListAndChangesNothing)
{
    MidiCaptureBuffer buffer;
    PublishedMidiTakeState state;
    EXPECT_TRUE(buffer.drain().empty());
    ASSERT_TRUE(buffer.write(eventRecord(1), state));
    ASSERT_TRUE(buffer.write(eventRecord(2), state));
    const auto records = buffer.drain();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].deviceSampleClock, 1U);
    EXPECT_EQ(records[1].deviceSampleClock, 2U);
    EXPECT_TRUE(buffer.drain().empty());
    EXPECT_EQ(buffer.unread(), 0U);
    EXPECT_EQ(state.load().bits, 0U);
}

TEST(MidiCaptureBuffer, AFullBufferFailsTheTakeButStillMarksItsEnd)
{
    MidiCaptureBuffer buffer;
    PublishedMidiTakeState state;
    state.reset(7);
    state.add(MidiTakeState::started);
    for (std::uint64_t clock = 0; clock < MidiCaptureBuffer::capacity - 1; ++clock)
        ASSERT_TRUE(buffer.write(eventRecord(clock), state));

    EXPECT_FALSE(buffer.write(eventRecord(99999), state));
    EXPECT_EQ(state.load(), (MidiTakeState { 7, MidiTakeState::started | MidiTakeState::failed }));

    MidiCaptureRecord end;
    end.kind = MidiCaptureRecordKind::takeEnd;
    end.takeId = 7;
    EXPECT_TRUE(buffer.write(end, state));
    EXPECT_FALSE(buffer.write(end, state)); // the end fits once

    // Once failed, an event is refused even with room again.
    const auto records = buffer.drain();
    ASSERT_EQ(records.size(), MidiCaptureBuffer::capacity);
    EXPECT_EQ(records.front().deviceSampleClock, 0U);
    EXPECT_EQ(records.back().kind, MidiCaptureRecordKind::takeEnd);
    EXPECT_FALSE(buffer.write(eventRecord(1), state));
    EXPECT_EQ(buffer.unread(), 0U);

    // A new take starts with no bits.
    state.reset(8);
    EXPECT_EQ(state.load(), (MidiTakeState { 8, 0 }));
    EXPECT_TRUE(buffer.write(eventRecord(1), state));
}

// The device thread writes numbered records as fast as the buffer takes them while the message
// thread drains: every record arrives once, in order.
TEST(MidiCaptureBuffer, AWriterAndADrainerOnTwoThreadsLoseNothingAndKeepTheOrder)
{
    constexpr std::uint64_t total = 200000;
    MidiCaptureBuffer buffer;
    std::thread writer(
        [&]
        {
            for (std::uint64_t clock = 0; clock < total;)
            {
                PublishedMidiTakeState scratch; // a refusal must not fail the take under test
                if (buffer.write(eventRecord(clock), scratch))
                    ++clock;
                else
                    std::this_thread::yield();
            }
        });
    std::uint64_t expected = 0;
    while (expected < total)
    {
        for (const MidiCaptureRecord& record : buffer.drain())
        {
            ASSERT_EQ(record.deviceSampleClock, expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_EQ(buffer.unread(), 0U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
