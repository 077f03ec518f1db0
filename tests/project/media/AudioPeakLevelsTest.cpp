/*
 * Checks how an audio PCM source builds a pyramid of per-bucket absolute peaks and answers peak
 * queries from it. Each test opens a source over a temporary float PCM file through the fixture.
 * Most tests pause the media workers so that buildPeakLevels runs only when called here, then
 * inspect the built levels, the peak state and the shared peak budget counter through test-support
 * accessors. The last test leaves the workers running and waits for them to build the levels.
 */
#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"

#include "project/support/MediaTestSupport.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The state is stored as a raw integer, so callers compare it with PeakState values cast to
// std::int32_t.
std::int32_t peakState(const std::shared_ptr<AudioPCMSource>& source)
{
    return tests::stateOf(source).peakState.load();
}

const AudioPeakLevels& levelsOf(const std::shared_ptr<AudioPCMSource>& source)
{
    // The pointer stays null until a build succeeds; throwing turns a missing pyramid into a test
    // failure instead of a null dereference.
    const AudioPeakLevels* levels = tests::stateOf(source).peakLevels.load();
    if (levels == nullptr)
        throw std::logic_error("no peak levels");
    return *levels;
}

class AudioPeakLevelsTest : public ::testing::Test
{
protected:
    std::shared_ptr<AudioPCMSource> floatSource(const std::vector<float>& samples, std::uint32_t channels)
    {
        // The counter gives every source its own file, so several sources in one test never share
        // a path.
        const auto path = folder / ("float-" + std::to_string(counter++) + ".pcm");
        tests::writeTestFile(path, tests::floatPcm(samples));
        // The frame count is samples / channels, so the sample list must hold whole frames.
        return openAudioPCMSource(path, channels, true, samples.size() / channels, 44100, true);
    }

    tests::TemporaryDirectory folder;
    int counter = 0;
};

TEST_F(AudioPeakLevelsTest, BuildsAPyramidAndAnswersFromTheCoarsestLevelThatFits)
{
    // With the workers paused nothing builds the levels behind the test's back, so the first query
    // sees none.
    const MediaWorkerPause pause;
    std::vector<float> samples(1000, 0.1f);
    samples[900] = -0.9f;
    const auto source = floatSource(samples, 1);

    EXPECT_EQ(source->peak(0, 1000, 0), 0.0f) << "nothing before the levels are built";
    EXPECT_EQ(tests::pendingRequest(source, 0), 1u) << "and the block is asked for meanwhile";

    source->buildPeakLevels();
    EXPECT_EQ(peakState(source), static_cast<std::int32_t>(PeakState::built));
    const AudioPeakLevels& levels = levelsOf(source);
    // 1000 frames in 256-frame buckets make 4 buckets at level 0; frame 900 lies in bucket 3
    // (frames 768 to 999), which holds |-0.9| = 0.9, and each higher level keeps the larger of
    // each pair, 4 then 2 then 1 buckets.
    EXPECT_EQ(levels.framesPerBucket, 256u);
    ASSERT_EQ(levels.levels.size(), 3u);
    EXPECT_EQ(levels.levels[0], (std::vector<float> { 0.1f, 0.1f, 0.1f, 0.9f }));
    EXPECT_EQ(levels.levels[1], (std::vector<float> { 0.1f, 0.9f }));
    EXPECT_EQ(levels.levels[2], (std::vector<float> { 0.9f }));

    // 600 frames use level 1 (512-frame buckets), whose second bucket holds frame 900.
    EXPECT_EQ(source->peak(0, 600, 0), 0.9f);
    // 500 frames fit within two level-0 buckets, frames 0 to 511, which hold only 0.1.
    EXPECT_EQ(source->peak(0, 500, 0), 0.1f) << "level 0 for fewer than 512 frames";
    // The range is cut to frames 800 to 999, which lie in bucket 3.
    EXPECT_EQ(source->peak(800, 5000, 0), 0.9f) << "clamped to the source";
    // The source is mono, so channel 1 has no peaks.
    EXPECT_EQ(source->peak(0, 1000, 1), 0.0f);
    // A range starting at the last frame, or one with no frames, also yields 0.
    EXPECT_EQ(source->peak(1000, 1, 0), 0.0f);
    EXPECT_EQ(source->peak(0, 0, 0), 0.0f);
}

TEST_F(AudioPeakLevelsTest, KeepsChannelsApartAndCountsTheBudgetWhileTheSourceLives)
{
    const MediaWorkerPause pause;
    // Interleaved: channel 0 gets 0.5 and 0.1, channel 1 gets -0.25 and 0.75.
    auto source = floatSource({ 0.5f, -0.25f, 0.1f, 0.75f }, 2);
    const auto before = peakBudgetTotal().load();
    source->buildPeakLevels();
    // Two frames fill one bucket, so the build counts 1 bucket x 2 channels x 8 bytes plus a fixed
    // 256, 272 bytes in all.
    EXPECT_EQ(peakBudgetTotal().load(), before + 1 * 2 * 8 + 256);
    EXPECT_EQ(source->peak(0, 2, 0), 0.5f);
    EXPECT_EQ(source->peak(0, 2, 1), 0.75f);
    // Dropping the last reference returns those bytes; the paused workers hold no reference that
    // could keep the source alive.
    source.reset();
    EXPECT_EQ(peakBudgetTotal().load(), before);
}

TEST_F(AudioPeakLevelsTest, LongSourcesGetAtMost16384Buckets)
{
    const MediaWorkerPause pause;
    const auto path = folder / "long.pcm";
    // 20,000,000 bytes of 16-bit mono, 10,000,000 frames, that read back as zeros without filling
    // the disk.
    tests::writeSparseFile(path, 10'000'000ull * 2);
    const auto source = openAudioPCMSource(path, 1, false, 10'000'000, 44100, true);
    source->buildPeakLevels();
    // 10,000,000 / 16384 is about 610.4, rounded up to 611 frames per bucket; ceil(10,000,000 /
    // 611) gives 16367 buckets, since 611 x 16366 = 9,999,626 falls short.
    EXPECT_EQ(levelsOf(source).framesPerBucket, 611u);
    EXPECT_EQ(levelsOf(source).levels[0].size(), 16367u);
    // Halving continues until one bucket covers the whole source.
    EXPECT_EQ(levelsOf(source).levels.back().size(), 1u);
}

TEST_F(AudioPeakLevelsTest, PostponesABuildBeyondTheBudgetAndAbandonsOneThatCannotRead)
{
    const MediaWorkerPause pause;
    const auto source = floatSource({ 0.5f, 0.5f }, 1);
    auto& budget = peakBudgetTotal();
    // The room left under the limit; adding all but 100 bytes of it leaves too little for a build
    // that needs 264.
    const std::uint64_t room = peakBudgetLimit - budget.load();
    budget.fetch_add(room - 100); // less room than the 264 bytes this source needs
    source->buildPeakLevels();
    // The budget is restored before checking, so the second build has room.
    budget.fetch_sub(room - 100);
    // A refused build leaves notBuilt rather than failed, so the next call builds.
    EXPECT_EQ(peakState(source), static_cast<std::int32_t>(PeakState::notBuilt)) << "tried again later";
    source->buildPeakLevels();
    EXPECT_EQ(source->peak(0, 2, 0), 0.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second sample is NaN, so reading the source fails.
    const auto broken = floatSource({ 0.5f, nan }, 1);
    const auto before = budget.load();
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { broken->buildPeakLevels(); }),
              "Audio media contains nonfinite PCM.");
    EXPECT_EQ(peakState(broken), static_cast<std::int32_t>(PeakState::failed));
    // A failed build keeps none of the budget.
    EXPECT_EQ(budget.load(), before);
    broken->buildPeakLevels(); // never tried again
    // With no levels a query yields 0.
    EXPECT_EQ(broken->peak(0, 2, 0), 0.0f);
}

TEST_F(AudioPeakLevelsTest, ThePeakWorkerBuildsLevelsForEveryOpenSource)
{
    // No pause here: the store's peak worker is left to build the levels on its own.
    const auto source = floatSource({ 0.1f, -0.6f, 0.2f }, 1);
    EXPECT_TRUE(tests::eventually(
        [&source] { return peakState(source) == static_cast<std::int32_t>(PeakState::built); }));
    auto asset = makeAudioAsset();
    asset->channels = 1;
    asset->diskSource = source;
    // The asset query goes through the asset's disk source and gives |-0.6| = 0.6.
    EXPECT_EQ(audioAssetPeak(*asset, 0, 3, 0), 0.6f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
