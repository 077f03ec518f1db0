/*
 * Tests two functions: playAudioRegions, which mixes a track's audio regions into left and right
 * buffers, and requestUpcomingAudio, which asks disk-backed sources ahead of time for the blocks a
 * region will need. Resident ramp assets make every sample predictable. A sparse file on disk
 * backs the read-ahead checks, and tests helpers read back the requests a source holds.
 */
#include "engine/source/NodeAudioSource.h"

#include "document/model/AudioPCMSource.h"

#include "project/media/AudioMediaStore.h"
#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"

#include "../../support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr double rate = 48'000.0;

// A resident mono asset whose frame f holds (f + 1) / 1,000.
std::shared_ptr<AudioAsset> rampAsset(std::uint64_t frames, std::uint32_t channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 48'000;
    asset->channels = channels;
    // Samples are interleaved. Channel 0 holds (f + 1) / 1000 and any other channel holds its
    // negation, so frame 4 is 0.005 on the left and -0.005 on the right.
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            asset->floatSamples.push_back(static_cast<float>(f + 1) / 1'000.0f * (c == 0 ? 1.0f : -1.0f));
    return asset;
}

// The region covers samples start to start + frames; start 10 with 100 frames covers 10..110.
ScheduleAudioRegion regionOf(std::shared_ptr<const AudioAsset> asset, std::int64_t start,
                             std::uint64_t frames)
{
    ScheduleAudioRegion region;
    region.clip.asset = std::move(asset);
    region.clip.frameCount = frames;
    region.startSample = start;
    region.endSample = start + static_cast<std::int64_t>(frames);
    return region;
}

TEST(NodeAudioSourceTest, RegionsPlayForwardsBackwardsAndMonoOnBothSides)
{
    ScheduleTrack track;
    track.audioRegions.push_back(regionOf(rampAsset(100), 10, 100));
    std::array<float, 64> left {};
    std::array<float, 64> right {};
    playAudioRegions(track, 0, 64, rate, left.data(), right.data());
    // The region starts at sample 10, so left[10] is frame 0 (0.001) and left[63] is frame 53
    // (0.054).
    EXPECT_EQ(left[9], 0.0f);
    EXPECT_FLOAT_EQ(left[10], 0.001f);
    EXPECT_FLOAT_EQ(left[63], 0.054f);
    EXPECT_EQ(left, right) << "a mono source feeds both sides";

    track.audioRegions[0].clip.reversed = true;
    track.audioRegions[0].clip.gain = 0.5f;
    left.fill(0.0f);
    right.fill(0.0f);
    playAudioRegions(track, 0, 64, rate, left.data(), right.data());
    // Reversed, sample 10 plays frame 99 (0.1), which is halved to 0.05 by the gain; the next
    // sample plays frame 98, giving 0.0495.
    EXPECT_FLOAT_EQ(left[10], 0.05f) << "a reversed clip starts at its last frame";
    EXPECT_FLOAT_EQ(left[11], 0.0495f);

    track.audioRegions[0].clip.muted = true;
    left.fill(0.0f);
    playAudioRegions(track, 0, 64, rate, left.data(), right.data());
    EXPECT_EQ(left[20], 0.0f);

    // A stereo source keeps its sides, and playing allocates nothing.
    ScheduleTrack stereo;
    stereo.audioRegions.push_back(regionOf(rampAsset(100, 2), 0, 100));
    left.fill(0.0f);
    right.fill(0.0f);
    // The counter covers only the stereo playAudioRegions call.
    const tests::AllocationCounter allocations;
    playAudioRegions(stereo, 0, 64, rate, left.data(), right.data());
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_FLOAT_EQ(left[4], 0.005f);
    EXPECT_FLOAT_EQ(right[4], -0.005f);
}

TEST(NodeAudioSourceTest, AClipIsAskedForTwoSecondsBeforeItPlays)
{
    const MediaWorkerPause pause;
    const tests::TemporaryDirectory folder;
    constexpr std::uint64_t blockFrames = 65'536;
    const auto path = folder.path() / "silent.pcm";
    tests::writeSparseFile(path, 4 * blockFrames * 2);
    const auto source = openAudioPCMSource(path, 1, false, 4 * blockFrames, 48'000, true);
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->diskSource = source;

    ScheduleTrack track;
    auto soon = regionOf(asset, 72'000, 1'000); // 1.5 s ahead
    // Offset blockFrames + 10 lies in block 1, and 3 * blockFrames is the start of block 3.
    soon.clip.sourceStartFrame = blockFrames + 10;
    auto later = regionOf(asset, 130'000, 1'000); // 2.7 s ahead
    later.clip.sourceStartFrame = 3 * blockFrames;
    track.audioRegions = { soon, later };

    tests::clearRequests(source);
    requestUpcomingAudio(track, 0, { rate });
    EXPECT_EQ(tests::pendingRequest(source, 1), 2U) << "the soon region's block";
    EXPECT_EQ(tests::pendingRequest(source, 3), 0U) << "too far ahead yet";

    // Close to a loop end, the regions near the loop start are asked for too.
    tests::clearRequests(source);
    track.audioRegions = { later };
    // The loop runs from 129000 to 200000. At 180000 the position is about 0.42 s before the loop
    // end, and the later region begins just after the loop start.
    AudioReadAhead looping { rate, true, 129'000, 200'000 };
    requestUpcomingAudio(track, 180'000, { rate, false, 129'000, 200'000 });
    EXPECT_EQ(tests::pendingRequest(source, 3), 0U) << "the region lies behind the position";
    requestUpcomingAudio(track, 180'000, looping);
    EXPECT_EQ(tests::pendingRequest(source, 3), 4U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
