/*
 * Tests renderPatternDetectorAudio, which rewrites an audio track of a source-local bounce song so
 * each clip that sounds in the placement's window becomes a new stereo asset at the plan's rate.
 * Each new asset plays forward from the window with reversal and fades rendered into its samples.
 * Muted clips and clips outside the window are dropped, plans without an arrangement song leave
 * the track untouched, and a cancel refuses with no change and no media left behind. Ramp assets
 * let every expected sample be computed from its source frame.
 */
#include "delivery/bounce/PatternDetectorAudio.h"

#include "audio/clips/AudioClipTime.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/SourceLocalBounceSong.h"
#include "delivery/bounce/SourceLocalFixtures.h"
#include "engine/AudioRenderSink.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/MediaFiles.h"
#include "support/Eventually.h"
#include "support/Refusal.h"
#include "support/ScopedTemporaryFolder.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::barTicks;
using tests::failure;

constexpr std::int64_t origin = 4 * barTicks; // eight seconds into the arrangement
// The plan's output rate; sample k of a rendered clip lies k / rate seconds into it.
constexpr double rate = 48000.0;

// A resident float asset whose channel c holds (c == 0 ? 1 : -1) x frame / 100,000.
std::shared_ptr<const AudioAsset> rampAsset(std::uint32_t sampleRate, std::uint32_t channels,
                                            std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "ramp";
    asset->name = "Ramp";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->floatSamples.resize(frames * channels);
    for (std::uint64_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            asset->floatSamples[i * channels + c] =
                static_cast<float>(i) / 100'000.0f * (c == 0 ? 1.0f : -1.0f);
    return asset;
}

// The ramp's value at a fractional source frame, for where resampling lands between stored frames.
float rampAt(double frame, std::uint32_t channel)
{
    return static_cast<float>(frame / 100'000.0) * (channel == 0 ? 1.0f : -1.0f);
}

// id is copied before being moved into name, so both fields hold it.
AudioClip clipOf(std::string id, std::shared_ptr<const AudioAsset> asset, std::int64_t start,
                 std::uint64_t sourceStart, std::uint64_t frames)
{
    AudioClip clip;
    clip.id = id;
    clip.name = std::move(id);
    clip.asset = std::move(asset);
    clip.start = start;
    clip.sourceStartFrame = sourceStart;
    clip.frameCount = frames;
    return clip;
}

// The placement song with an audio track "detector" holding `clips`.
MidiBouncePlan detectorPlan(std::vector<AudioClip> clips)
{
    auto song = tests::placementSong();
    auto detector = test::audioTrack("detector");
    detector.audioClips = std::move(clips);
    song.tracks.push_back(detector);
    return tests::sourceLocalPlan(song, "c", rate);
}

struct Rendered
{
    Track track;
    Song local;
};

// Builds the source-local song, copies its detector track and renders into the copy, returning
// both so tests can inspect the rewritten track.
Rendered render(const MidiBouncePlan& plan, const AudioRenderControl& control = {})
{
    Rendered result { {}, sourceLocalBounceSong(plan) };
    result.track = *result.local.findTrack("detector");
    renderPatternDetectorAudio(result.track, plan, result.local, control);
    return result;
}

// Reads two samples a frame, relying on the rendered assets being stereo.
std::vector<float> framesOf(const AudioClip& clip)
{
    std::vector<float> frames(clip.frameCount * 2);
    readAudioAssetFrames(*clip.asset, 0, clip.frameCount, frames.data());
    return frames;
}

TEST(PatternDetectorAudio, RendersAReversedMonoClipForwardIntoBothChannels)
{
    // Half a second of a mono 48 kHz source, reversed, with a fade-in, half a second into the window.
    auto clip = clipOf("rev", rampAsset(48000, 1, 30'000), origin + 960, 100, 24'000);
    clip.reversed = true;
    clip.fadeInSeconds = 0.1;
    clip.fadeOutSeconds = 0.05;
    clip.gain = 0.5f;
    const auto result = render(detectorPlan({ clip }));

    ASSERT_EQ(result.track.audioClips.size(), 1u);
    const auto& local = result.track.audioClips[0];
    EXPECT_EQ(local.start, 960);
    EXPECT_EQ(local.frameCount, 24'000u);
    EXPECT_EQ(local.sourceStartFrame, 0u);
    EXPECT_FALSE(local.reversed);
    EXPECT_EQ(local.fadeInSeconds, 0.0);
    EXPECT_EQ(local.fadeOutSeconds, 0.0);
    EXPECT_EQ(local.gain, 0.5f) << "the clip's own gain stays a setting of the clip";
    ASSERT_NE(local.asset, nullptr);
    EXPECT_EQ(local.asset->channels, 2u);
    EXPECT_EQ(local.asset->sampleRate, 48000u);

    const auto frames = framesOf(local);
    for (std::uint64_t k = 0; k < local.frameCount; k += 997)
    {
        // Output frame k plays the source backwards, so it holds source frame 24,099 - k scaled by
        // the original clip's fade at k / 48,000 s; the gain stays out of the samples.
        const auto expected =
            rampAt(static_cast<double>(100 + 23'999 - k), 0) * audioClipFadeGain(clip, k / rate);
        ASSERT_NEAR(frames[2 * k], expected, 1e-6) << k;
        ASSERT_NEAR(frames[2 * k + 1], expected, 1e-6) << "a mono source fills the right channel too, " << k;
    }
}

TEST(PatternDetectorAudio, RendersAClipStartingBeforeThePlacementFromTheWindowStart)
{
    // A stereo 24 kHz clip that starts half a second before the placement and lasts two seconds;
    // its source window crosses a 65,536-frame read block and the output spans two chunks.
    const auto early = clipOf("early", rampAsset(24000, 2, 150'000), origin - 960, 60'000, 48'000);
    const auto result = render(detectorPlan({ early }));

    ASSERT_EQ(result.track.audioClips.size(), 1u);
    const auto& local = result.track.audioClips[0];
    EXPECT_EQ(local.start, 0);
    EXPECT_EQ(local.frameCount, 72'000u) << "from the window start to the clip end, 1.5 s at 48 kHz";
    const auto frames = framesOf(local);
    for (std::uint64_t k = 0; k < local.frameCount; k += 1'001)
    {
        const auto position = 60'000.0 + 24'000.0 * (static_cast<double>(k) / rate + 0.5);
        ASSERT_NEAR(frames[2 * k], rampAt(position, 0), 1e-6) << k;
        ASSERT_NEAR(frames[2 * k + 1], rampAt(position, 1), 1e-6) << k;
    }
}

TEST(PatternDetectorAudio, DropsClipsThatDoNotSoundInTheWindow)
{
    const auto asset = rampAsset(48000, 1, 48'000);
    auto anchored = clipOf("anchored-before", asset, origin, 0, 24'000);
    anchored.audioTiming = 7.0; // ends at 7.5 s, before the placement at 8 s
    auto muted = clipOf("muted", asset, origin, 0, 24'000);
    muted.muted = true;
    // Starts 1920 ticks (1 s) before the placement and lasts 0.5 s, so it ends before the window
    // opens.
    const auto ended = clipOf("ended", asset, origin - 1920, 0, 24'000);
    const auto after = clipOf("after", asset, origin + barTicks, 0, 24'000);
    // 480 ticks is a quarter second in; the surviving clips come out in the order they were given.
    const auto kept = clipOf("kept", asset, origin + 480, 0, 24'000);
    auto anchoredInside = clipOf("anchored-inside", asset, 0, 0, 24'000);
    // Anchored at 8.5 s despite a tick start of 0, so it sounds half a second into the window.
    anchoredInside.audioTiming = 8.5;
    const auto result = render(detectorPlan({ anchored, muted, ended, after, kept, anchoredInside }));
    ASSERT_EQ(result.track.audioClips.size(), 2u);
    EXPECT_EQ(result.track.audioClips[0].id, "kept");
    EXPECT_EQ(result.track.audioClips[0].start, 480);
    EXPECT_EQ(result.track.audioClips[1].id, "anchored-inside");
    EXPECT_EQ(result.track.audioClips[1].start, 960) << "half a second after the placement";
    EXPECT_FALSE(result.track.audioClips[1].audioTiming.has_value()) << "it now follows the pattern's clock";
}

TEST(PatternDetectorAudio, LeavesOtherPlansAndEmptyTracksAlone)
{
    auto plan = detectorPlan({ clipOf("kept", rampAsset(48000, 1, 100), origin, 0, 100) });
    auto local = sourceLocalBounceSong(plan);
    auto track = *local.findTrack("detector");
    const auto before = track;
    // Without an arrangement song the plan is not source-local, and rendering leaves the track as
    // it was.
    plan.arrangementSong.reset();
    renderPatternDetectorAudio(track, plan, local, {});
    EXPECT_EQ(track, before) << "not a source-local plan";
}

// Names of the files in the private media directory, so a test can check that no rendered asset is
// left there.
std::set<std::string> privateMediaFiles()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(privateMediaDirectory()))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(PatternDetectorAudio, ACancelEndsTheBounceAndLeavesNoMedia)
{
    const auto asset = rampAsset(48000, 1, 96'000);
    const auto plan =
        detectorPlan({ clipOf("a", asset, origin, 0, 24'000), clipOf("b", asset, origin, 0, 96'000) });
    auto local = sourceLocalBounceSong(plan);
    auto track = *local.findTrack("detector");
    const auto before = track;
    const tests::ScopedTemporaryFolder media;
    // The directory must start empty for the final emptiness check to mean anything.
    ASSERT_TRUE(privateMediaFiles().empty());

    int asked = 0;
    AudioRenderControl control;
    control.cancel = [&] { return ++asked > 2; }; // after the first clip, inside the second
    EXPECT_EQ(failure([&] { renderPatternDetectorAudio(track, plan, local, control); }),
              "Audio bounce cancelled.");
    EXPECT_GT(asked, 2);
    EXPECT_EQ(track, before);
    // Polls with eventually, so the files may disappear after the refusal has returned.
    EXPECT_TRUE(tests::eventually([] { return privateMediaFiles().empty(); }))
        << "neither the finished first clip nor the cancelled one";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
