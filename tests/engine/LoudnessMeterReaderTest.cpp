// Also built under ThreadSanitizer (see CMakeLists.txt): it must stay free of the suite's
// allocation and lock probes.
#include "engine/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Every snapshot a reader sees on another thread is one the meter published whole: the values
// that belong to its frame count, never parts of two.
TEST(LoudnessMeterTest, ReadersOnOtherThreadsSeeOnlyWholeSnapshots)
{
    auto meter = LoudnessMeter::create();
    meter->open(48000.0);
    std::vector<float> signal(48000 * 6);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.125 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    std::vector<LoudnessMeter::Measures> published(signal.size() / 4800 + 2);
    std::vector<LoudnessMeter::Measures> seen;
    seen.reserve(1 << 20);
    std::atomic<bool> done { false };
    std::atomic<bool> reading { false };
    std::thread reader(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
            {
                if (seen.size() < seen.capacity())
                    seen.push_back(meter->measures());
                reading.store(true, std::memory_order_release);
            }
        });
    // On a loaded machine the reader may start late: the writer waits for it, so the readings
    // overlap the publications.
    while (!reading.load(std::memory_order_acquire))
        std::this_thread::yield();
    bool fed = true;
    for (std::size_t at = 0; at + 480 <= signal.size() && fed; at += 480)
    {
        fed = meter->feed(signal.data() + at, signal.data() + at, 480);
        const auto now = meter->measures();
        published[now.frames / 4800] = now;
    }
    done.store(true, std::memory_order_release);
    reader.join();
    ASSERT_TRUE(fed);
    ASSERT_FALSE(seen.empty());
    std::uint64_t previous = 0;
    for (const auto& snapshot : seen)
    {
        ASSERT_EQ(snapshot.frames % 4800, 0U);
        ASSERT_GE(snapshot.frames, previous);
        previous = snapshot.frames;
        const auto& expected = published[snapshot.frames / 4800];
        if (snapshot.frames == 0)
            continue;
        ASSERT_EQ(snapshot.momentary, expected.momentary);
        ASSERT_EQ(snapshot.shortTerm, expected.shortTerm);
        ASSERT_EQ(snapshot.integrated, expected.integrated);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
