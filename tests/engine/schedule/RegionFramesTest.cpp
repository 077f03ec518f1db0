/*
 * Checks which source frames regionFramesInRange reports for a 48 kHz sample range over one 24 kHz
 * region, where each source frame spans two output samples. Cases cover forward and reversed
 * playback, ranges outside the region and an empty range.
 */
#include "engine/schedule/ScheduleAudioRegion.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A region of 24 kHz audio placed at sample 48,000 of a 48 kHz schedule, 1,000 source frames
// long (2,000 samples).
ScheduleAudioRegion region(bool reversed)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 24000;
    ScheduleAudioRegion made;
    made.clip.asset = asset;
    made.clip.frameCount = 1000;
    made.clip.reversed = reversed;
    made.startSample = 48000;
    made.endSample = 50000;
    return made;
}

TEST(RegionFrames, CoversWhatTheRangePlaysAtTheSourceRate)
{
    struct Case
    {
        const char* name;
        bool reversed;
        std::int64_t start;
        std::int64_t length;
        std::uint64_t first;
        std::uint64_t last;
    };
    // For example, the middle case covers region samples 200 to 300, which are frames 100 to 150,
    // and expects 100 to 152. Reversed, the same span mirrors to 1000 − 152 = 848 up to 1000 − 100
    // = 900.
    const Case cases[] = {
        { "whole region", false, 0, 96000, 0, 1000 },   { "start of the region", false, 0, 48100, 0, 52 },
        { "middle", false, 48200, 100, 100, 152 },      { "middle reversed", true, 48200, 100, 848, 900 },
        { "before the region", false, 0, 48000, 0, 0 }, { "after the region", false, 50000, 1000, 0, 0 },
        { "empty range", false, 48500, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RegionFrames frames = regionFramesInRange(region(c.reversed), c.start, c.length, 48000.0);
        EXPECT_EQ(frames.last - frames.first, c.last - c.first);
        // An empty result is checked only by its size, because where an empty span sits is not
        // pinned.
        if (c.last > c.first)
        {
            EXPECT_EQ(frames.first, c.first);
            EXPECT_EQ(frames.last, c.last);
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
