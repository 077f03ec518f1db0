// The regular beat grid built from a typed source tempo: where its markers land, which beats it
// skips, and the largest grid it builds.

#include "workspace/workflow/ManualBeatMap.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

TEST(ManualBeatMap, TwoSecondsAt120BpmPutsABeatEveryHalfSecond)
{
    // 2 s of 48 kHz at 120 BPM: 4 beats, 3840 ticks.
    const std::uint64_t start = 5'000;
    const std::vector<AudioWarpMarker> expected {
        { "warp-start", start, 0, true },
        { "manual-beat-960", start + 24'000, 960, false },
        { "manual-beat-1920", start + 48'000, 1920, false },
        { "manual-beat-2880", start + 72'000, 2880, false },
        { "warp-end", start + 96'000, 3840, true },
    };
    EXPECT_EQ(manualBeatMap(start, 96'000, 3840), expected);
}

TEST(ManualBeatMap, ShortRangesHaveOnlyTheEndpointsAndCrowdedBeatsAreSkipped)
{
    for (const std::int64_t ticks : { 0, 500, 960 })
    {
        const auto markers = manualBeatMap(10, 1'000, ticks);
        ASSERT_EQ(markers.size(), 2u) << ticks;
        EXPECT_EQ(markers.back(), (AudioWarpMarker { "warp-end", 1'010, ticks, true }));
    }
    // Three frames for eight beats: only beats that land on a new frame inside the range stay.
    const auto crowded = manualBeatMap(0, 3, 8 * 960);
    std::vector<std::uint64_t> frames;
    for (const AudioWarpMarker& marker : crowded)
        frames.push_back(marker.sourceFrame);
    EXPECT_EQ(frames, (std::vector<std::uint64_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(crowded[1].id, "manual-beat-1920"); // round(3 x 1/8) = 0 was skipped
}

TEST(ManualBeatMap, HoldsAtMost131072MarkersWithItsEndpoints)
{
    const std::int64_t mostTicks = 131'071LL * 960;
    const auto markers = manualBeatMap(0, 1'000'000'000, mostTicks);
    EXPECT_EQ(markers.size(), 131'072u);
    EXPECT_EQ(markers[markers.size() - 2].id, "manual-beat-" + std::to_string(mostTicks - 960));
    EXPECT_EQ(failure([&] { (void)manualBeatMap(0, 1'000'000'000, mostTicks + 1); }),
              "The source has too many beats for a manual map.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
