// Realtime readers, foreground prefetchers and the store's own workers on one source at once,
// across more blocks than the cache has slots, so that fills keep evicting slots readers are
// about to enter. Every sample a reader gets must be silence or exactly the file's sample.
// This suite is also built with ThreadSanitizer (see CMakeLists.txt), which checks the slot
// protocol itself.

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"
#include "project/media/AudioMediaStore.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::uint64_t blockFrames = 65536;
constexpr std::uint64_t blocks = audioBlockSlotCount + 40;
constexpr std::uint64_t frames = blocks * blockFrames;

// Frame f of the file holds a nonzero value that also tells the frame's block apart from its
// neighbours', so a reader served the wrong block or a half-filled one notices.
std::int16_t sampleAt(std::uint64_t frame)
{
    return static_cast<std::int16_t>(((frame >> 16) * 7 + (frame & 0xFFF)) % 32000 + 1);
}

struct ReaderTally
{
    std::uint64_t hits = 0;
    std::uint64_t silent = 0;
    std::uint64_t wrong = 0;
};

// The block a slot holds for `sourceId`, read the way a realtime reader reads it; nothing when
// the slot is not ready, holds another source's block, or another thread got in between.
std::optional<std::uint64_t> observeSlot(AudioBlockSlot& slot, std::uint64_t sourceId)
{
    std::uint32_t observed = slot.state.load(std::memory_order_relaxed);
    if ((observed & 1u) == 0 ||
        !slot.state.compare_exchange_strong(observed, observed + 2, std::memory_order_acquire,
                                            std::memory_order_relaxed))
        return std::nullopt;
    const bool ours = slot.sourceId == sourceId;
    const std::uint64_t block = slot.blockIndex;
    slot.state.fetch_sub(2, std::memory_order_release);
    return ours ? std::optional(block) : std::nullopt;
}

TEST(MediaStoreStress, ReadersAndFillsShareTheBlockCacheSafely)
{
    tests::TemporaryDirectory folder;
    const auto path = folder / "stress.pcm";
    {
        // The pattern repeats every 4,096 frames within a block, so one short run per block is
        // computed and written 16 times.
        static_assert(std::endian::native == std::endian::little,
                      "the samples are written as they lie in memory");
        std::ofstream file(path, std::ios::binary);
        std::vector<std::int16_t> run(4096);
        for (std::uint64_t block = 0; block < blocks; ++block)
        {
            for (std::uint64_t i = 0; i < run.size(); ++i)
                run[i] = sampleAt(block * blockFrames + i);
            for (std::uint64_t repeat = 0; repeat < blockFrames / run.size(); ++repeat)
                file.write(reinterpret_cast<const char*>(run.data()),
                           static_cast<std::streamsize>(run.size() * 2));
        }
        ASSERT_TRUE(file.flush());
    }
    auto asset = makeAudioAsset();
    asset->channels = 1;
    asset->sampleRate = 8000; // small neighbourhoods, so requests keep the fill worker busy
    asset->diskSource = openAudioPCMSource(path, 1, false, frames, 8000, true);
    const std::shared_ptr<const AudioAsset> shared = asset;
    const std::uint64_t sourceId = tests::stateOf(asset->diskSource).sourceId;

    std::atomic<bool> stop { false };
    // An audio callback's worth of frames from a random place, then a short rest, as a device
    // thread would (and leaving the fills some processor time under a sanitizer).
    const auto reader = [&](unsigned seed, ReaderTally& tally)
    {
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<std::uint64_t> pick(0, frames - 1);
        while (!stop.load(std::memory_order_relaxed))
        {
            const std::uint64_t start = pick(random);
            for (std::uint64_t f = start; f < std::min(start + 512, frames); ++f)
            {
                const float value = audioAssetSample(*shared, f, 0);
                if (value == 0.0f)
                    ++tally.silent;
                else if (value == static_cast<float>(sampleAt(f)) / 32768.0f)
                    ++tally.hits;
                else
                    ++tally.wrong;
            }
            requestAudioAssetBlock(*shared, pick(random));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    const auto prefetcher = [&](unsigned seed, std::uint64_t& calls)
    {
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<std::uint64_t> pick(0, frames - 1);
        while (!stop.load(std::memory_order_relaxed))
        {
            prefetchAudioAsset(*shared, pick(random), 3 * blockFrames);
            ++calls;
        }
    };

    // Runs until slots have been seen refilled with other blocks a good number of times (every
    // slot is in use by then, so each refill evicted a block readers may have been entering),
    // and for at least 250 looks; at most 25,000 looks, whatever the machine's load. Each look
    // follows a short rest that leaves the threads time to run.
    ReaderTally first;
    ReaderTally second;
    std::uint64_t prefetchesA = 0;
    std::uint64_t prefetchesB = 0;
    std::uint64_t refills = 0;
    {
        std::jthread readerA(reader, 1u, std::ref(first));
        std::jthread readerB(reader, 2u, std::ref(second));
        std::jthread prefetcherA(prefetcher, 3u, std::ref(prefetchesA));
        std::jthread prefetcherB(prefetcher, 4u, std::ref(prefetchesB));

        std::array<std::optional<std::uint64_t>, audioBlockSlotCount> seen;
        for (int look = 0; look < 25'000 && (look < 250 || refills < 100); ++look)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (std::size_t i = 0; i < audioBlockSlotCount; ++i)
                if (const auto block = observeSlot(AudioMediaStore::instance().slots[i], sourceId))
                {
                    refills += seen[i].has_value() && *seen[i] != *block;
                    seen[i] = block;
                }
        }
        stop = true;
    }

    EXPECT_GE(refills, 100u);
    EXPECT_EQ(first.wrong + second.wrong, 0u);
    EXPECT_GT(first.hits, 0u);
    EXPECT_GT(second.hits, 0u);
    EXPECT_GT(prefetchesA + prefetchesB, 0u);
    EXPECT_GT(tests::stateOf(asset->diskSource).misses.load(), 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
