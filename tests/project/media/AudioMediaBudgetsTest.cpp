/*
 * Tests the two process-wide audio memory budgets. The resident budget, `residentAudioLimit`, is
 * shared by live assets. Each asset has one reservation, and that reservation leaves the count
 * when the asset is destroyed. The memory-render budget, `memoryRenderLimit`, hands out
 * reservations as handles, and the bytes stay held while any copy of a handle exists. The tests
 * check the yes/no answers of `tryReserveResidentAudio`, the exceptions of `reserveResidentAudio`
 * and `reserveMemoryRender`, and the counts in the `audioMediaMemoryUsage` and `mediaStoreUsage`
 * snapshots. The first test asserts it starts from zero resident bytes, so every asset an earlier
 * test reserved must already be gone.
 */
#include "project/media/AudioMediaBudgets.h"

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"

#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::uint64_t mib = 1024 * 1024;

// Reads the resident byte count while holding `residentAudioMutex()`, the same way the writer test
// reads it.
std::uint64_t residentNow()
{
    const std::scoped_lock lock(residentAudioMutex());
    return residentAudioBytes();
}

TEST(AudioMediaBudgets, TheResidentBudgetHolds128MiBOfLiveAssets)
{
    ASSERT_EQ(residentNow(), 0u);
    auto whole = makeAudioAsset();
    // A request one byte over the limit fails even when nothing else is reserved.
    EXPECT_FALSE(tryReserveResidentAudio(makeAudioAsset(), residentAudioLimit + 1));
    EXPECT_TRUE(tryReserveResidentAudio(whole, residentAudioLimit));
    // Once `whole` holds the entire limit, not even one byte is left for another asset.
    EXPECT_FALSE(tryReserveResidentAudio(makeAudioAsset(), 1));
    EXPECT_EQ(audioMediaMemoryUsage().residentBytes, residentAudioLimit);

    // Dropping the handle releases the asset's bytes with no explicit release call.
    whole.reset();
    EXPECT_EQ(residentNow(), 0u) << "a destroyed asset counts no more";
    EXPECT_TRUE(tryReserveResidentAudio(makeAudioAsset(), residentAudioLimit));
    // A null asset gets a plain refusal rather than an exception.
    EXPECT_FALSE(tryReserveResidentAudio(nullptr, 1));
}

TEST(AudioMediaBudgets, ReservingAgainReplacesTheAssetsCount)
{
    const auto asset = makeAudioAsset();
    ASSERT_TRUE(tryReserveResidentAudio(asset, 10 * mib));
    ASSERT_TRUE(tryReserveResidentAudio(asset, 12 * mib));
    // The second reservation replaces the first, so the count is 12 MiB, not 10 + 12 = 22 MiB.
    EXPECT_EQ(residentNow(), 12 * mib);

    // Growing an asset to the whole budget only needs room for the difference.
    EXPECT_TRUE(tryReserveResidentAudio(asset, residentAudioLimit));
    const auto other = makeAudioAsset();
    EXPECT_FALSE(tryReserveResidentAudio(other, 1));
    // Shrinking `asset` to 1 byte frees `residentAudioLimit - 1` bytes, and `other` then fits
    // exactly.
    EXPECT_TRUE(tryReserveResidentAudio(asset, 1));
    EXPECT_TRUE(tryReserveResidentAudio(other, residentAudioLimit - 1));
}

TEST(AudioMediaBudgets, AResidentAssetIsCountedByItsAllocatedSamples)
{
    auto asset = makeAudioAsset();
    asset->floatSamples.reserve(1000);
    asset->floatSamples.resize(10);
    asset->samples.reserve(100);
    reserveResidentAudio(asset);
    // The count uses capacity, not size, because `reserve` may allocate more than asked. Here that
    // is at least 4 × 1000 + 2 × 100 = 4200 bytes, even though only 10 floats are in use.
    EXPECT_EQ(residentNow(), 4 * asset->floatSamples.capacity() + 2 * asset->samples.capacity());

    EXPECT_EQ(tests::failureOf<std::invalid_argument>([] { reserveResidentAudio(nullptr); }),
              "A resident audio source is required.");

    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "a.pcm", tests::int16Pcm({ 1 }));
    auto diskBacked = makeAudioAsset();
    diskBacked->channels = 1;
    // An asset with a `diskSource` is refused with the same message as a null asset.
    diskBacked->diskSource = openAudioPCMSource(folder / "a.pcm", 1, false, 1, 44100, false);
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { reserveResidentAudio(diskBacked); }),
              "A resident audio source is required.");

    const auto hog = makeAudioAsset();
    // `hog` takes whatever room is left, so `late`, needing at least 4 bytes for its one float,
    // hits the full-budget error.
    ASSERT_TRUE(tryReserveResidentAudio(hog, residentAudioLimit - residentNow()));
    auto late = makeAudioAsset();
    late->floatSamples.resize(1);
    EXPECT_EQ(
        tests::failureOf<std::runtime_error>([&] { reserveResidentAudio(late); }),
        "Sample memory is full (128 MiB shared by audio, Undo and active players). Use a smaller sample, "
        "close unused players, or save and reopen the project to release Undo history.");
}

TEST(AudioMediaBudgets, MemoryRendersShare64MiBAndNeverWait)
{
    EXPECT_EQ(
        tests::failureOf<std::invalid_argument>([] { (void)reserveMemoryRender(memoryRenderLimit + 1); }),
        "This render requires disk-backed delivery.");

    // A request of exactly `memoryRenderLimit` is allowed, and the handle reports the bytes it
    // holds.
    auto whole = reserveMemoryRender(memoryRenderLimit);
    EXPECT_EQ(whole->byteCount(), memoryRenderLimit);
    const std::string busy =
        "Another memory render is still preparing. Wait for it to finish or use streaming audio export.";
    EXPECT_EQ(tests::failureOf<std::runtime_error>([] { (void)reserveMemoryRender(1); }), busy);
    auto copy = whole;
    whole.reset();
    EXPECT_EQ(tests::failureOf<std::runtime_error>([] { (void)reserveMemoryRender(1); }), busy)
        << "held until the last handle goes";
    copy.reset();
    // The two halves add up to the whole limit, so one more byte is refused.
    auto half = reserveMemoryRender(memoryRenderLimit / 2);
    auto otherHalf = reserveMemoryRender(memoryRenderLimit / 2);
    EXPECT_EQ(tests::failureOf<std::runtime_error>([] { (void)reserveMemoryRender(1); }), busy);
}

TEST(AudioMediaBudgets, TheMemorySnapshotShowsCacheMissesAndResidentAudio)
{
    const MediaWorkerPause pause;
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "a.pcm", tests::int16Pcm({ 1, 2 }));
    auto asset = makeAudioAsset();
    asset->channels = 1;
    asset->diskSource = openAudioPCMSource(folder / "a.pcm", 1, false, 2, 44100, false);
    const auto before = audioMediaMemoryUsage();
    (void)audioAssetSample(*asset, 0, 0);
    asset->diskSource->prefetch(0, 2);
    asset->diskSource->buildPeakLevels();

    const auto resident = makeAudioAsset();
    ASSERT_TRUE(tryReserveResidentAudio(resident, 1000));
    const auto after = audioMediaMemoryUsage();
    EXPECT_EQ(after.misses, before.misses + 1);
    // This is only a lower bound, because other cached data may already be counted.
    EXPECT_GE(after.cacheBytes, 512u * 1024 + 8 + 256);
    EXPECT_EQ(after.residentBytes, before.residentBytes + 1000);
}

TEST(AudioMediaBudgets, StoreUsageCountsLiveEntriesAndReservations)
{
    const auto kept = makeAudioAsset();
    auto dropped = makeAudioAsset();
    ASSERT_TRUE(tryReserveResidentAudio(kept, 3 * mib));
    ASSERT_TRUE(tryReserveResidentAudio(dropped, 5 * mib));
    EXPECT_EQ(mediaStoreUsage().residentEntries, 2u);

    dropped.reset();
    const auto render = reserveMemoryRender(2 * mib);
    const MediaStoreUsage usage = mediaStoreUsage();
    EXPECT_EQ(usage.residentEntries, 1u) << "an expired entry is dropped while counting";
    EXPECT_EQ(usage.residentBytes, 3 * mib);
    // `bytesInUse` adds resident bytes to render bytes: 3 MiB for `kept` plus 2 MiB for `render`
    // gives 5 MiB. `dropped`'s 5 MiB is no longer counted.
    EXPECT_EQ(usage.bytesInUse, 5 * mib);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
