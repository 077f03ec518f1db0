#include "audio/clips/AudioClipTime.h"

#include "audio/AudioTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioClipTime, DurationStartAndEnd)
{
    auto song = songWithAudioTrack();
    auto clip = clipOf("c", floatAsset("s", 48'000), 1'920, 24'000);
    EXPECT_DOUBLE_EQ(audioClipDurationSeconds(clip), 0.5);
    EXPECT_DOUBLE_EQ(audioClipStartSeconds(song, clip), 1.0);
    EXPECT_EQ(audioClipEndTick(song, clip), 2'880);

    clip.audioTiming = 2.0;
    EXPECT_DOUBLE_EQ(audioClipStartSeconds(song, clip), 2.0);
    EXPECT_EQ(audioClipEndTick(song, clip), 4'800);

    // The end of audio past the arrangement is clamped to it.
    clip.audioTiming = 15.9;
    EXPECT_EQ(audioClipEndTick(song, clip), 30'720);

    // A tempo-following clip ends where its musical length says, whatever its audio.
    clip.audioTiming.reset();
    clip.tempoFollow.emplace();
    clip.tempoFollow->lengthTicks = 100'000;
    EXPECT_EQ(audioClipEndTick(song, clip), 101'920);

    clip.asset = nullptr;
    EXPECT_EQ(audioClipDurationSeconds(clip), 0.0);
}

TEST(AudioClipTime, FadeGain)
{
    auto clip = clipOf("c", floatAsset("s", 48'000), 0); // one second
    const auto gainAt = [&](double t) { return audioClipFadeGain(clip, t); };

    // No fades: 1 inside the clip, 0 at and past its end and for times that are not times.
    EXPECT_EQ(gainAt(0.0), 1.0f);
    EXPECT_EQ(gainAt(0.9999), 1.0f);
    EXPECT_EQ(gainAt(1.0), 0.0f);
    EXPECT_EQ(gainAt(-0.001), 0.0f);
    EXPECT_EQ(gainAt(std::numeric_limits<double>::quiet_NaN()), 0.0f);

    struct Case
    {
        std::int32_t curve;
        double expected; // fade-in of 1 s at 0.5 s, and at 0.25 s
        double quarter;
    };
    const Case cases[] = {
        { 0, 0.5, 0.25 },
        { 1, std::sin(M_PI / 4.0), std::sin(M_PI / 8.0) },
        { 2, 0.25, 0.0625 },
        { 3, std::sqrt(0.5), 0.5 },
    };
    for (const auto& c : cases)
    {
        clip.fadeInSeconds = 1.0;
        clip.fadeInCurve = c.curve;
        EXPECT_NEAR(gainAt(0.5), c.expected, 1e-6) << c.curve;
        EXPECT_NEAR(gainAt(0.25), c.quarter, 1e-6) << c.curve;
        EXPECT_EQ(gainAt(0.0), 0.0f) << c.curve;
    }
    clip.fadeInCurve = 1;
    EXPECT_NEAR(gainAt(0.5), 0.7071, 1e-4);

    // The fade-out is measured to the last frame, which is silent.
    clip.fadeInSeconds = 0.0;
    clip.fadeOutSeconds = 0.5;
    clip.fadeOutCurve = 0;
    const double lastFrame = 47'999.0 / 48'000.0;
    EXPECT_EQ(gainAt(lastFrame), 0.0f);
    EXPECT_NEAR(gainAt(lastFrame - 0.25), 0.5, 1e-6);
    EXPECT_EQ(gainAt(0.1), 1.0f);

    // Both fades multiply.
    clip.fadeInSeconds = 1.0;
    clip.fadeInCurve = 0;
    EXPECT_NEAR(gainAt(lastFrame - 0.25), 0.5 * (lastFrame - 0.25), 1e-6);
}

TEST(AudioClipTime, SampleReadsInterpolateAndRunBackwardsForReversedClips)
{
    // Stereo frames f hold (f, -f) / 100; the clip plays frames 10 to 19.
    auto asset = floatAsset("s", 40, 2);
    for (std::size_t f = 0; f < 40; ++f)
    {
        asset->floatSamples[2 * f] = static_cast<float>(f) / 100.0f;
        asset->floatSamples[2 * f + 1] = -static_cast<float>(f) / 100.0f;
    }
    auto clip = clipOf("c", asset, 0, 10);
    clip.sourceStartFrame = 10;

    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.0, 0), 0.10f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 2.5, 0), 0.125f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 2.5, 1), -0.125f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 9.0, 0), 0.19f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 500.0, 0), 0.19f); // past the end: the last frame
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 8.5, 0), 0.185f);  // never reads beyond the clip

    clip.reversed = true;
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.0, 0), 0.19f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.5, 0), 0.185f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 500.0, 0), 0.10f);

    for (const auto& [position, channel] : { std::pair { -0.5, 0u }, { std::nan(""), 0u }, { 1.0, 2u } })
        EXPECT_EQ(audioClipSampleAt(clip, position, channel), 0.0f);
    clip.frameCount = 31; // a trim past the source reads nothing
    EXPECT_EQ(audioClipSampleAt(clip, 1.0, 0), 0.0f);
}

TEST(AudioClipTime, MonoSourcesFeedBothChannels)
{
    const auto clip = clipOf("c", floatAsset("s", 10, 1, 48'000, 0.3f));
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 4.0, 0), 0.3f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 4.0, 1), 0.3f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
