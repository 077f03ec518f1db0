/*
 * Tests normalizeAudioClip, which scales a clip's audio so that its peak reaches a target between
 * zero and one. For a plain clip, gain and fades are baked into a new asset, after which gain is
 * reset to 1 and the fades are cleared. A tempo-following clip keeps its gain and fades, and its
 * original source is scaled so that the render and the original stay one object. Refused targets
 * and silent clips leave the song and the media folder untouched.
 */
#include "audio/clips/AudioClipNormalization.h"

#include "audio/RenderTestMedia.h"
#include "audio/TempoFollowTestClips.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Sample rate of the generated assets. Frame indices divided by it give the fade times passed to
// audioClipFadeGain.
constexpr std::uint32_t rate = 48'000;

// Three seconds at 0.3, with 0.9 at frame 10,000 (inside a one-second fade-in) and 0.4 at
// frame 100,000.
std::shared_ptr<AudioAsset> markedAsset()
{
    return shapedAsset("marked", 144'000, 1, rate,
                       [](std::uint32_t, std::uint64_t t) {
                           // Frame 100,000 is negative. After the clip's 0.5 gain it is the
                           // loudest unfaded sample, at magnitude 0.2 against 0.15 for the rest.
                           return t == 10'000 ? 0.9f : t == 100'000 ? -0.4f : 0.3f;
                       });
}

Song songWithClip(const AudioClip& clip)
{
    auto song = songWithAudioTrack();
    song.tracks.front().audioClips.push_back(clip);
    return song;
}

const AudioClip& clipIn(const Song& song)
{
    return song.tracks.front().audioClips.front();
}

TEST(AudioClipNormalization, PlainClipGetsItsGainAndFadesBuiltIn)
{
    ScopedMediaFolder media;
    auto clip = clipOf("c", markedAsset());
    clip.name = "Bass";
    clip.gain = 0.5f;
    // A one-second fade-in that covers frame 10,000, so the 0.9 spike is partly faded.
    clip.fadeInSeconds = 1.0;
    clip.fadeInCurve = 1;
    auto song = songWithClip(clip);

    // Heard peak is 0.2, so reaching 0.8 needs a scale of 4.
    normalizeAudioClip(song, 0, "c", 0.8f);
    const auto& result = clipIn(song);
    // Gain and fades are now part of the samples, so the clip itself applies none.
    EXPECT_EQ(result.gain, 1.0f);
    EXPECT_EQ(result.fadeInSeconds, 0.0);
    EXPECT_EQ(result.fadeOutSeconds, 0.0);
    EXPECT_EQ(result.fadeInCurve, 0);
    EXPECT_EQ(result.frameCount, 144'000u);
    EXPECT_EQ(result.asset->name, "Bass normalized");
    ASSERT_EQ(result.sourceHistory.size(), 1u);
    EXPECT_EQ(result.sourceHistory.back().processing, "Normalize");
    const auto samples = samplesOf(*result.asset);
    EXPECT_FLOAT_EQ(peakOf(samples), 0.8f);
    // -0.4 · 0.5 · 4 = -0.8.
    EXPECT_FLOAT_EQ(samples[100'000], -0.8f);
    // The spike must come out as the source sample times its fade gain, the clip gain and the
    // factor of 4. This shows the fade was baked into the audio.
    EXPECT_FLOAT_EQ(samples[10'000], 0.9f * audioClipFadeGain(clip, 10'000.0 / rate) * 0.5f * 4.0f);
}

TEST(AudioClipNormalization, TargetMustBeAboveZeroAndAtMostOne)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float target;
        const char* result;
    };
    const char* refused = "Normalization target must be above zero and at most1.";
    // Zero, negative, above-one, NaN and infinite targets are each refused; exactly 1.0 is
    // accepted.
    for (const auto& c :
         { Case { 0.0f, refused }, Case { -0.5f, refused }, Case { 1.5f, refused },
           Case { std::nanf(""), refused }, Case { infinity, refused }, Case { 1.0f, "accepted" } })
    {
        ScopedMediaFolder media;
        auto song = songWithClip(clipOf("c", markedAsset()));
        EXPECT_EQ(refusal([&] { normalizeAudioClip(song, 0, "c", c.target); }), c.result) << c.target;
    }
}

TEST(AudioClipNormalization, SilenceIsRefusedAndStaleRendersGoWithTheResult)
{
    ScopedMediaFolder media;
    auto silent = clipOf("silent", floatAsset("zero", 4'800, 1, rate, 0.0f));
    // Audible source, but a gain of 0 makes the clip silent as heard.
    auto muted = clipOf("muted", markedAsset(), 3'840);
    muted.gain = 0.0f;
    auto song = songWithClip(silent);
    song.tracks.front().audioClips.push_back(muted);
    // An unrendered following clip, so a render refresh is pending during each normalization.
    song.tracks.front().audioClips.push_back(followingClip("t", floatAsset("y", 48'000), 15'360, 3'840));
    const auto before = song;
    EXPECT_EQ(refusal([&] { normalizeAudioClip(song, 0, "silent", 1.0f); }),
              "Silent audio cannot be normalized.");
    EXPECT_EQ(refusal([&] { normalizeAudioClip(song, 0, "muted", 1.0f); }),
              "Silent audio cannot be normalized.");
    // Normalizing would also refresh the stale render, but a refusal discards that refresh along
    // with everything else.
    EXPECT_EQ(song, before) << "the refreshed renders are discarded with the refusal";
    EXPECT_EQ(media.mediaFiles(), 0);

    // Giving the silent clip audible audio lets the next normalization succeed.
    song.tracks.front().audioClips.front().asset = markedAsset();
    normalizeAudioClip(song, 0, "silent", 1.0f);
    // The refreshed render is committed along with the normalized clip.
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));
}

TEST(AudioClipNormalization, TempoClipKeepsGainAndFadesAndScalesItsAudio)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    auto clip = followingClip("c", markedAsset(), 0, 5'760);
    markRendered(song, clip);
    // The render is the original itself, which is what lets one scaled asset replace both.
    clip.asset = clip.tempoFollow->originalSource; // a render equal to its original
    clip.gain = 0.5f;
    clip.fadeInSeconds = 1.0;
    clip.fadeOutSeconds = 0.5;
    song.tracks.front().audioClips.push_back(clip);
    ASSERT_TRUE(isTempoFollowRenderCurrent(song, clip));

    normalizeAudioClip(song, 0, "c", 0.8f);
    const auto& result = clipIn(song);
    EXPECT_EQ(result.gain, 0.5f);
    EXPECT_EQ(result.fadeInSeconds, 1.0);
    EXPECT_EQ(result.fadeOutSeconds, 0.5);
    // Compares shared_ptr identity, not contents.
    EXPECT_EQ(result.asset, result.tempoFollow->originalSource) << "one scaled copy serves both";
    EXPECT_EQ(result.asset->name, "marked name normalized");
    EXPECT_EQ(result.sourceHistory.back().processing, "Normalize tempo source");
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, result));

    const auto samples = samplesOf(*result.asset);
    double peak = 0.0;
    // Peak as heard, after fade gain and the kept 0.5 gain. The target applies to this, not to the
    // raw samples.
    for (std::size_t t = 0; t < samples.size(); ++t)
        peak = std::max(peak, std::abs(audioClipFadeGain(result, static_cast<double>(t) / rate) * 0.5 *
                                       static_cast<double>(samples[t])));
    EXPECT_NEAR(peak, 0.8, 1e-6);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
