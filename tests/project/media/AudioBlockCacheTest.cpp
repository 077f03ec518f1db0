/*
 * Tests the shared block cache behind disk-backed audio. A realtime read that misses returns
 * silence and queues its block; the fill worker loads queued blocks, or a test does so itself with
 * prefetch and drainRequests while a MediaWorkerPause holds the worker back. Reads near either end
 * of a block ask for it again, a fill spans two seconds on each side, eviction takes the least
 * recently used slot not being read, a failed fill frees its slot, and source ids keep blocks of a
 * released source from matching a new one. Slots and counters live in AudioMediaStore::instance()
 * and are shared by every test.
 */
#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"
#include "project/media/AudioMediaStore.h"

#include "project/support/MediaTestSupport.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::cachedSlot;
using tests::isCached;
using tests::pendingRequest;

// Frames per cache block; blocks are indexed as frame / 65,536.
constexpr std::uint64_t blockFrames = 65536;

// Mono 16-bit audio whose frame f holds (f % 32,000) + 1, so no frame is silent.
std::int16_t patternSample(std::uint64_t frame)
{
    // Values run 1 to 32,000, inside int16 and never 0, so a read of 0.0 can only mean silence
    // from a miss or an out-of-range read.
    return static_cast<std::int16_t>(frame % 32000 + 1);
}

float patternValue(std::uint64_t frame)
{
    // The same division by 32,768 that 16-bit samples get when read as float.
    return static_cast<float>(patternSample(frame)) / 32768.0f;
}

class AudioBlockCacheTest : public ::testing::Test
{
protected:
    std::shared_ptr<AudioAsset> patternAsset(std::uint64_t frames, std::uint32_t rate = 44100)
    {
        std::vector<std::int16_t> samples(frames);
        for (std::uint64_t f = 0; f < frames; ++f)
            samples[f] = patternSample(f);
        // The counter keeps file names unique within one test.
        const auto path = folder / ("pattern-" + std::to_string(counter++) + ".pcm");
        tests::writeTestFile(path, tests::int16Pcm(samples));
        return diskAsset(openAudioPCMSource(path, 1, false, frames, rate, true));
    }

    // Silent mono 16-bit audio of `blocks` full blocks, on a sparse file.
    std::shared_ptr<AudioPCMSource> silentSource(std::uint64_t blocks, std::uint32_t rate = 44100)
    {
        const auto path = folder / ("silent-" + std::to_string(counter++) + ".pcm");
        // Two bytes per mono 16-bit frame; a sparse file reads as zeros without writing them.
        tests::writeSparseFile(path, blocks * blockFrames * 2);
        return openAudioPCMSource(path, 1, false, blocks * blockFrames, rate, true);
    }

    static std::shared_ptr<AudioAsset> diskAsset(std::shared_ptr<AudioPCMSource> source)
    {
        auto asset = makeAudioAsset();
        asset->channels = 1;
        asset->diskSource = std::move(source);
        return asset;
    }

    tests::TemporaryDirectory folder;
    int counter = 0;
};

TEST_F(AudioBlockCacheTest, AMissReadsSilenceAndQueuesItsBlockForTheFillWorker)
{
    // Holds the background worker, so nothing is filled until the test drains requests itself.
    const MediaWorkerPause pause;
    const auto asset = patternAsset(3 * blockFrames);
    const auto& source = asset->diskSource;
    const std::uint64_t frame = blockFrames + 1000;
    // The store's miss counter is global, so the check compares against a snapshot.
    const auto storeMisses = AudioMediaStore::instance().misses.load();

    EXPECT_EQ(audioAssetSample(*asset, frame, 0), 0.0f);
    EXPECT_EQ(tests::stateOf(source).misses.load(), 1u);
    EXPECT_EQ(AudioMediaStore::instance().misses.load(), storeMisses + 1);
    EXPECT_EQ(pendingRequest(source, 1), 2u) << "block 1 is asked for as 1 + 1 in entry 1";

    // Serves queued requests the way one worker pass does.
    source->prefetch(AudioPCMSource::drainRequests, 0); // what one fill-worker pass does
    EXPECT_EQ(pendingRequest(source, 1), 0u);
    EXPECT_EQ(audioAssetSample(*asset, frame, 0), patternValue(frame));
    EXPECT_EQ(audioAssetSample(*asset, frame, 1), 0.0f) << "a channel the source lacks";
    EXPECT_EQ(audioAssetSample(*asset, 3 * blockFrames, 0), 0.0f) << "a frame past the end";
    EXPECT_EQ(tests::stateOf(source).misses.load(), 1u) << "reads outside the source are no misses";
}

TEST_F(AudioBlockCacheTest, TheFillWorkerServesAMissOnItsOwn)
{
    const auto asset = patternAsset(2 * blockFrames);
    const std::uint64_t frame = blockFrames + 77;
    // No pause here: the first read misses and the real worker must fill the block.
    EXPECT_EQ(audioAssetSample(*asset, frame, 0), 0.0f);

    float value = 0.0f;
    // Polls until the read turns non-zero, which only a filled block can give.
    EXPECT_TRUE(tests::eventually(
        [&]
        {
            value = audioAssetSample(*asset, frame, 0);
            return value != 0.0f;
        }));
    EXPECT_EQ(value, patternValue(frame));
}

TEST_F(AudioBlockCacheTest, HitsNearEitherEndOfABlockAskForItAgain)
{
    const MediaWorkerPause pause;
    const auto asset = patternAsset(2 * blockFrames);
    prefetchAudioAsset(*asset, 0, 2 * blockFrames);
    struct Case
    {
        std::uint64_t position;
        bool requests;
    };
    // Block-relative frames 0 to 255 and 65,281 to 65,535 ask for the block again; 256 to 65,280
    // do not.
    for (const Case c : { Case { 0, true }, Case { 255, true }, Case { 256, false }, Case { 65280, false },
                          Case { 65281, true }, Case { 65535, true } })
    {
        // Cleared each round so a pending request can only come from this case's read.
        tests::clearRequests(asset->diskSource);
        const std::uint64_t frame = blockFrames + c.position;
        EXPECT_EQ(audioAssetSample(*asset, frame, 0), patternValue(frame));
        EXPECT_EQ(pendingRequest(asset->diskSource, 1), c.requests ? 2u : 0u) << "position " << c.position;
    }
    // Every read above was a hit after the prefetch.
    EXPECT_EQ(tests::stateOf(asset->diskSource).misses.load(), 0u);
}

TEST_F(AudioBlockCacheTest, ARequestFillsItsBlockWithTwoSecondsOnEitherSide)
{
    const MediaWorkerPause pause;
    // Sixteen blocks, 1,048,576 silent frames at 44,100 Hz.
    const auto source = silentSource(16);
    const auto asset = diskAsset(source);

    // Block 0: frames 0 to 4 x 44,100 + 65,536 - 1 = 241,935, that is blocks 0 to 3.
    requestAudioAssetBlock(*asset, 10);
    source->prefetch(AudioPCMSource::drainRequests, 0);
    for (std::uint64_t block = 0; block < 16; ++block)
        EXPECT_EQ(isCached(source, block), block <= 3) << "block " << block;

    // Block 10: from 10 x 65,536 - 88,200 = 567,160 (block 8) to 809,159 (block 12).
    requestAudioAssetBlock(*asset, 10 * blockFrames);
    source->prefetch(AudioPCMSource::drainRequests, 0);
    for (std::uint64_t block = 4; block < 16; ++block)
        EXPECT_EQ(isCached(source, block), block >= 8 && block <= 12) << "block " << block;

    requestAudioAssetBlock(*asset, 16 * blockFrames);
    // Frame 16 x 65,536 lies past the last block, so nothing is queued.
    EXPECT_EQ(pendingRequest(source, 16), 0u) << "no request beyond the source";
}

TEST_F(AudioBlockCacheTest, EvictsTheLeastRecentlyUsedSlotButNeverOneBeingRead)
{
    const MediaWorkerPause pause;
    const auto source = silentSource(400);
    for (std::uint64_t block = 0; block < audioBlockSlotCount; ++block)
        source->prefetch(block * blockFrames, 1);
    for (std::uint64_t block = 0; block < audioBlockSlotCount; ++block)
        ASSERT_TRUE(isCached(source, block)) << "block " << block;
    EXPECT_GE(AudioMediaStore::instance().cacheBytes.load(), audioBlockSlotCount * 512 * 1024);

    // A prefetch hit stamps block 0 again, so block 1 is now the least recently used.
    source->prefetch(0, 1);
    // Block 384 needs a slot, and block 1 is the one taken.
    source->prefetch(384 * blockFrames, 1);
    EXPECT_TRUE(isCached(source, 0));
    EXPECT_FALSE(isCached(source, 1));
    EXPECT_TRUE(isCached(source, 384));

    // A realtime reader inside block 2's slot keeps it from being taken; block 3 goes instead.
    AudioBlockSlot* busy = cachedSlot(source, 2);
    ASSERT_NE(busy, nullptr);
    // A ready slot holds state 1, and the test adds 2, as a reader inside it would.
    busy->state.fetch_add(2);
    source->prefetch(385 * blockFrames, 1);
    EXPECT_EQ(busy->blockIndex, 2u);
    // The busy slot still holds block 2 with its raised state after block 385 was filled
    // elsewhere.
    EXPECT_EQ(busy->state.load(), 3u);
    EXPECT_FALSE(isCached(source, 3));
    EXPECT_TRUE(isCached(source, 385));

    // With a reader in every slot there is nowhere to fill: the block is skipped, not waited for.
    for (AudioBlockSlot& slot : AudioMediaStore::instance().slots)
        if (&slot != busy)
            slot.state.fetch_add(2);
    // With every slot busy, prefetch skips block 386 rather than blocking.
    source->prefetch(386 * blockFrames, 1);
    EXPECT_FALSE(isCached(source, 386));
    // Removes the added readers again, leaving block 2 intact.
    for (AudioBlockSlot& slot : AudioMediaStore::instance().slots)
        slot.state.fetch_sub(2);
    EXPECT_TRUE(isCached(source, 2));
}

TEST_F(AudioBlockCacheTest, AFailedFillFreesItsSlotKeepsEarlierBlocksAndReports)
{
    const MediaWorkerPause pause;
    const auto path = folder / "cut.pcm";
    tests::writeSparseFile(path, 3 * blockFrames * 2);
    const auto source = openAudioPCMSource(path, 1, false, 3 * blockFrames, 44100, false);
    // Cut to two full blocks plus ten bytes, so block 2 is short when read.
    std::filesystem::resize_file(path, 2 * blockFrames * 2 + 10);

    // The fill stops at block 2 and reports, after blocks 0 and 1 were already stored.
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { source->prefetch(0, 3 * blockFrames); }),
              "Audio media is missing, unreadable or truncated.");
    EXPECT_TRUE(isCached(source, 0));
    EXPECT_TRUE(isCached(source, 1));
    EXPECT_FALSE(isCached(source, 2));
    int freed = 0;
    for (const AudioBlockSlot& slot : AudioMediaStore::instance().slots)
        freed += slot.buffer != nullptr && slot.sourceId == 0 && slot.state.load() == 1;
    EXPECT_GE(freed, 1) << "the slot of the failed block is left ready for the next fill";
}

TEST_F(AudioBlockCacheTest, ABlockOfAGoneSourceNeverMatchesANewOne)
{
    const MediaWorkerPause pause;
    auto first = silentSource(1);
    first->prefetch(0, 1);
    AudioBlockSlot* slot = cachedSlot(first, 0);
    ASSERT_NE(slot, nullptr);
    const auto oldId = slot->sourceId;
    // Releasing the source leaves the slot's block and id in place.
    first.reset();
    EXPECT_EQ(slot->state.load(), 1u) << "the slot stays ready until evicted";
    EXPECT_EQ(slot->sourceId, oldId);

    const auto second = silentSource(1);
    // The new source gets a fresh id, so the stale slot with the same block index does not count
    // as cached for it.
    EXPECT_NE(tests::stateOf(second).sourceId, oldId);
    EXPECT_FALSE(isCached(second, 0));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
