#include "instruments/SoundLabSequenceLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::size_t width = 235;

struct Shared
{
    SoundLabSequenceLock lock;
    std::array<std::atomic<float>, width> values {};
};

// One writer fills every value with the same generation number, pausing briefly between writes
// as a message thread does between patches (with a bare yield a loaded machine, or the race
// checker, may starve the reader for a long time); the reader must only ever accept a copy whose values
// all agree. (A writer that never pauses may starve the reader, which then keeps its previous
// copy: that is the lock's design, not a fault.)
TEST(SoundLabSequenceLock, ReaderAcceptsOnlyWholeWrites)
{
    Shared shared;
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    std::thread writer(
        [&]
        {
            for (int generation = 1; !stop.load(std::memory_order_relaxed); ++generation)
            {
                {
                    const SoundLabSequenceLock::WriteScope write(shared.lock);
                    for (auto& value : shared.values)
                        value.store(static_cast<float>(generation));
                }
                written.store(generation, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });

    std::array<float, width> copy {};
    int accepted = 0;
    int torn = 0;
    // The reads go on until enough copies were accepted and written: at most two billion tries,
    // however little time a loaded machine gives either thread.
    for (long long tries = 0;
         tries < 2'000'000'000LL && (accepted < 1'000 || written.load(std::memory_order_relaxed) < 1'000);
         ++tries)
    {
        if (!shared.lock.tryRead(
                [&]
                {
                    for (std::size_t i = 0; i < width; ++i)
                        copy[i] = shared.values[i].load();
                }))
            continue;
        ++accepted;
        for (const float value : copy)
            torn += value != copy[0] ? 1 : 0;
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(accepted, 1'000);
    EXPECT_GE(written.load(), 1'000);
}

TEST(SoundLabSequenceLock, WriteEndsAlsoWhenAStepThrows)
{
    SoundLabSequenceLock lock;
    try
    {
        const SoundLabSequenceLock::WriteScope write(lock);
        EXPECT_FALSE(lock.tryRead([] {}));
        throw std::runtime_error("step failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(lock.count(), 2u);
    EXPECT_TRUE(lock.tryRead([] {}));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
