/*
 * Checks ClipSourceReader, which turns a clip frame and channel into a sample of the clip's asset,
 * and ClipChannelInput, which routes stretcher channels to readers. Each asset is numbered, so a
 * returned value shows which source frame and channel it came from. The counting read hook passed
 * to the reader tallies real asset reads. That lets the tests check block caching, and check that
 * frames outside the clip never touch the asset.
 */
#include "audio/dsp/ClipSourceReader.h"

#include "audio/AudioTestSongs.h"
#include "project/media/AudioAssetReads.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Shared tally of countingRead calls. Tests zero it after building the reader, so only sample
// calls are counted.
int assetReads = 0;

// Read hook handed to the reader. It counts each call, then forwards the request unchanged, so the
// samples match a plain read.
void countingRead(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count, float* destination)
{
    ++assetReads;
    readAudioAssetFrames(asset, startFrame, count, destination);
}

// Sample value = frame + channel / 4, so every read names its own frame and channel.
std::shared_ptr<AudioAsset> numberedAsset(std::uint64_t frames, std::uint32_t channels)
{
    auto asset = floatAsset("numbered", frames, channels);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            asset->floatSamples[f * channels + c] = static_cast<float>(f) + 0.25f * static_cast<float>(c);
    return asset;
}

// Builds a clip of `frames` frames starting at source frame sourceStart. For example, sourceStart
// 3,000 with 66,000 frames covers source frames 3,000 to 68,999.
AudioClip clipOver(std::shared_ptr<const AudioAsset> asset, std::uint64_t sourceStart, std::uint64_t frames,
                   bool reversed)
{
    auto clip = clipOf("clip", std::move(asset), 0, frames);
    clip.sourceStartFrame = sourceStart;
    clip.reversed = reversed;
    return clip;
}

TEST(ClipSourceReader, ReadsClipFramesInPlaybackOrder)
{
    const auto stereo = numberedAsset(70'000, 2);
    struct Case
    {
        bool reversed;
        std::int64_t frame;
        int channel;
        float expected;
    };
    // A clip of 66,000 frames from source frame 3,000 (the last one is 68,999).
    for (const Case& c :
         { Case { false, 0, 0, 3'000.0f }, Case { false, 0, 1, 3'000.25f },
           Case { false, 65'999, 1, 68'999.25f }, Case { true, 0, 0, 68'999.0f },
           Case { true, 0, 1, 68'999.25f }, Case { true, 65'999, 0, 3'000.0f }, Case { false, -1, 0, 0.0f },
           Case { false, 66'000, 0, 0.0f }, Case { true, -5, 1, 0.0f }, Case { true, 66'000, 1, 0.0f },
           Case { false, 10, 2, 0.0f } })
    {
        // Reversed playback counts back from the last source frame: clip frame 0 reads 3,000 +
        // 66,000 - 1 = 68,999, and frame 65,999 reads 3,000. Frames before 0 or from 66,000 on
        // read 0, as does channel 2 of a stereo asset.
        ClipSourceReader reader(clipOver(stereo, 3'000, 66'000, c.reversed));
        EXPECT_EQ(reader.sample(c.frame, c.channel), c.expected)
            << (c.reversed ? "reversed" : "forward") << " frame " << c.frame << " channel " << c.channel;
    }

    // A mono asset answers channel 1 with channel 0's sample, so frame 17 reads 17.0 on both.
    ClipSourceReader mono(clipOver(numberedAsset(1'000, 1), 0, 1'000, false));
    for (std::int64_t frame : { 0, 17, 999 })
        EXPECT_EQ(mono.sample(frame, 0), mono.sample(frame, 1));
    EXPECT_EQ(mono.sample(17, 1), 17.0f);
}

TEST(ClipSourceReader, ReadsTheAssetInAlignedBlocksAndNeverOutsideTheClip)
{
    // Clip frames 0 to 19,999 cover source frames 60,000 to 79,999. These straddle the
    // 65,536-frame block boundary, so exactly two block reads are expected.
    ClipSourceReader reader(clipOver(numberedAsset(140'000, 2), 60'000, 20'000, false), &countingRead);
    assetReads = 0;
    EXPECT_EQ(reader.sample(-1, 0), 0.0f);
    EXPECT_EQ(reader.sample(20'000, 1), 0.0f);
    // Frames outside the clip return 0 without reading the asset.
    EXPECT_EQ(assetReads, 0);

    EXPECT_EQ(reader.sample(0, 0), 60'000.0f); // block 0 .. 65,535
    EXPECT_EQ(reader.sample(5'535, 1), 65'535.25f);
    EXPECT_EQ(assetReads, 1);
    EXPECT_EQ(reader.sample(5'536, 0), 65'536.0f); // block 65,536 .. 131,071
    EXPECT_EQ(reader.sample(19'999, 0), 79'999.0f);
    EXPECT_EQ(assetReads, 2);
    EXPECT_EQ(reader.sample(-3, 0), 0.0f);
    EXPECT_EQ(reader.sample(100'000, 0), 0.0f);
    // Out-of-range frames still cost no read once blocks are cached.
    EXPECT_EQ(assetReads, 2);
}

TEST(ClipSourceReader, ClipPastItsAssetReadsSilenceNotStaleSamples)
{
    // A clip claiming more frames than its asset holds: the frames past the asset read 0.
    ClipSourceReader reader(clipOver(numberedAsset(1'000, 2), 900, 500, false), &countingRead);
    assetReads = 0;
    // Clip frames 0 to 99 map to source frames 900 to 999. From frame 100 on they map past the
    // asset's last frame and must read 0, not leftover block contents, all from a single read.
    EXPECT_EQ(reader.sample(50, 0), 950.0f);
    EXPECT_EQ(reader.sample(99, 1), 999.25f);
    EXPECT_EQ(reader.sample(100, 0), 0.0f);
    EXPECT_EQ(reader.sample(499, 1), 0.0f);
    EXPECT_EQ(assetReads, 1);
}

TEST(ClipSourceReader, ChannelInputMapsStemsToStretcherChannels)
{
    const auto asset = numberedAsset(2'000, 2);
    ClipSourceReader forward(clipOver(asset, 0, 2'000, false));
    ClipSourceReader backward(clipOver(asset, 0, 2'000, true));
    const std::array<ClipChannel, 3> channels { ClipChannel { &forward, 1 }, ClipChannel { &backward, 0 },
                                                ClipChannel { &forward, 0 } };
    // The second value shifts every frame. input.sample(0, 5) reads forward channel 1 at frame
    // 105, giving 105.25. input.sample(1, 5) reads backward channel 0 at frame 105, which is
    // source frame 2,000 - 1 - 105 = 1,894.
    ClipChannelInput input { channels, 100 };
    EXPECT_EQ(input.sample(0, 5), 105.25f);
    EXPECT_EQ(input.sample(1, 5), 1'894.0f);
    // Frame -100 shifts to clip frame 0, whose channel 0 value is 0. Frame 1,900 shifts to 2,000,
    // one past the clip, and also reads 0.
    EXPECT_EQ(input.sample(2, -100), 0.0f);
    EXPECT_EQ(input.sample(2, 1'900), 0.0f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
