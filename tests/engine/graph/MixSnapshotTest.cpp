#include "engine/graph/MixSnapshot.h"
#include "engine/graph/SendState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The audio thread publishes snapshots whose four values all equal one counter while the message
// thread reads: a successful read never mixes two snapshots.
TEST(MixSnapshot, AReadThatSucceedsIsNeverTorn)
{
    MixSnapshot snapshot;
    snapshot.publish({ 0.0f, 0.0f, 0.0f, 0.0f, 0 });
    std::atomic<bool> done { false };
    std::atomic<bool> reading { false };
    constexpr int writes = 200'000;
    std::thread audio(
        [&]
        {
            // The writes take a few milliseconds: start them only once the reader runs, or a
            // loaded machine may finish them all before the reader's first attempt.
            while (!reading.load())
                std::this_thread::yield();
            for (int write = 1; write <= writes; ++write)
            {
                const auto value = static_cast<float>(write);
                snapshot.publish({ value, value, value, value, static_cast<std::uint32_t>(write) });
            }
            done = true;
        });
    int reads = 0;
    int torn = 0;
    int backwards = 0;
    float last = 0.0f;
    reading = true;
    while (!done.load() || reads == 0)
    {
        MixSnapshot::Values values;
        if (!snapshot.tryRead(values))
            continue;
        ++reads;
        if (values.pan != values.gain || values.leftGain != values.gain || values.rightGain != values.gain ||
            static_cast<float>(values.flags) != values.gain)
            ++torn;
        if (values.gain < last)
            ++backwards;
        last = values.gain;
    }
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    MixSnapshot::Values final;
    ASSERT_TRUE(snapshot.tryRead(final));
    EXPECT_EQ(final.gain, static_cast<float>(writes));
    EXPECT_EQ(snapshot.sequence.load(), 2U * writes + 2U);
    EXPECT_GT(reads, 0);
}

TEST(SendState, EachHalfOfAWordKeepsItsOwnValue)
{
    SendState send;
    send.reset(0.75f);
    const std::uint64_t levels = send.levelWord.load();
    EXPECT_EQ(SendState::lowLevel(levels), 0.75f);
    EXPECT_EQ(SendState::highLevel(levels), SendState::noPreview);
    const std::uint64_t used = SendState::pack(std::bit_cast<std::uint32_t>(0.5f),
                                               SendState::renderedFlag | SendState::previewingFlag);
    EXPECT_EQ(SendState::lowLevel(used), 0.5f);
    EXPECT_EQ(SendState::flags(used), 5U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
