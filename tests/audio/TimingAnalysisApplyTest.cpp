/*
 * Tests applyAudioTimingAnalysis, which turns an analysis from analyzeAudioClipTiming into a
 * tempo-follow block with warp markers on a clip, using one clip of a click track. Each test
 * analyzes the clip as it stands, applies the result with a source tempo of 120 BPM, then inspects
 * the markers or alters one input to provoke a refusal. The analysis carries its source id and
 * frame range, so a different source, a changed range or an unusable status is refused.
 */
#include "audio/tempo/TimingAnalysisApply.h"

#include "audio/AudioTestSongs.h"
#include "audio/BeatAnalysisTestSignals.h"
#include "audio/clips/AudioWarpMap.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A 24-bar song at 120 BPM with one plain clip playing 8 s of a 120 BPM click track from 0.5 s.
Song songWithClicks()
{
    Song song = tests::songWithAudioTrack(24);
    auto clicks = tests::clickTrack("clicks", 44100, 10.0, 120.0, 1, 22050 / 2);
    AudioClip clip = tests::clipOf("clip", std::move(clicks));
    // 22,050 frames are 0.5 s at 44,100 Hz; 44,100 × 8 = 352,800 frames follow.
    clip.sourceStartFrame = 22050;
    clip.frameCount = 44100 * 8;
    song.tracks[0].audioClips.push_back(std::move(clip));
    return song;
}

const AudioClip& theClip(const Song& song)
{
    return song.tracks[0].audioClips[0];
}

TEST(TimingAnalysisApplyTest, MakesTheClipFollowTempoWithAMarkerPerBeat)
{
    Song song = songWithClicks();
    const AudioTimingAnalysis analysis = analyzeAudioClipTiming(theClip(song), nullptr);
    ASSERT_TRUE(analysis.usable());
    ASSERT_GE(analysis.beatFrames.size(), 8U);
    applyAudioTimingAnalysis(song, 0, "clip", analysis, 120.0);

    const AudioClip& clip = theClip(song);
    ASSERT_TRUE(clip.tempoFollow.has_value());
    const AudioClipTempoFollow& block = *clip.tempoFollow;
    const auto& markers = block.warpMarkers;
    // Endpoints sit at tick 0 and at the window's source length, with beat markers between them.
    ASSERT_GE(markers.size(), 3U);
    EXPECT_EQ(markers.front().tick, 0);
    EXPECT_EQ(markers.back().tick, block.sourceLengthTicks);
    std::set<std::int64_t> ticks;
    std::set<std::uint64_t> frames;
    for (std::size_t i = 1; i + 1 < markers.size(); ++i)
    {
        // Interior ids are "beat-" plus 32 characters, 37 in all.
        EXPECT_EQ(markers[i].id.rfind("beat-", 0), 0U);
        EXPECT_EQ(markers[i].id.size(), 5U + 32U);
        EXPECT_GT(markers[i].sourceFrame, block.sourceStartFrame);
        EXPECT_LT(markers[i].sourceFrame, block.sourceStartFrame + block.sourceFrameCount);
        EXPECT_GT(markers[i].tick, markers[i - 1].tick);
        ticks.insert(markers[i].tick);
        frames.insert(markers[i].sourceFrame);
    }
    // Set sizes equal to the interior count prove no two beat markers share a tick or a source
    // frame.
    EXPECT_EQ(ticks.size(), markers.size() - 2);
    EXPECT_EQ(frames.size(), markers.size() - 2);

    // Applying the same analysis again keeps one marker per beat.
    const std::size_t count = markers.size();
    // Applying again replaces the earlier beat markers instead of adding to them.
    applyAudioTimingAnalysis(song, 0, "clip", analysis, 120.0);
    EXPECT_EQ(theClip(song).tempoFollow->warpMarkers.size(), count);
}

TEST(TimingAnalysisApplyTest, RefusesAnalysesThatDoNotFitTheClip)
{
    Song song = songWithClicks();
    const AudioTimingAnalysis analysis = analyzeAudioClipTiming(theClip(song), nullptr);
    ASSERT_TRUE(analysis.usable());
    const Song before = song;
    for (const AudioTimingStatus status : { AudioTimingStatus::noPulse, AudioTimingStatus::tooShort,
                                            AudioTimingStatus::cancelled, AudioTimingStatus::unsupported })
    {
        // Only the status differs from a usable analysis, so the status alone decides each
        // refusal.
        AudioTimingAnalysis unusable = analysis;
        unusable.status = status;
        EXPECT_EQ(tests::refusal([&] { applyAudioTimingAnalysis(song, 0, "clip", unusable, 120.0); }),
                  "No usable beat analysis is available.");
    }
    AudioTimingAnalysis other = analysis;
    other.sourceId = "another";
    EXPECT_EQ(tests::refusal([&] { applyAudioTimingAnalysis(song, 0, "clip", other, 120.0); }),
              "The analysis belongs to a different source.");
    Song trimmed = song;
    // Shortening by 100 frames changes the range the analysis was made for; using a copy keeps
    // song itself unaltered.
    trimmed.tracks[0].audioClips[0].frameCount -= 100;
    EXPECT_EQ(tests::refusal([&] { applyAudioTimingAnalysis(trimmed, 0, "clip", analysis, 120.0); }),
              "The clip source range changed. Analyze the clip again.");
    EXPECT_EQ(tests::refusal([&] { applyAudioTimingAnalysis(song, 0, "clip", analysis, 3.0); }),
              "Source BPM must be finite and between4 and1000.");
    // Every refusal above used song or a copy of it, so song must still equal its first state.
    EXPECT_EQ(song, before) << "a refusal changes nothing";
}

TEST(TimingAnalysisApplyTest, UsesOnsetsWhenNoBeatsWereTracked)
{
    Song song = songWithClicks();
    AudioTimingAnalysis analysis = analyzeAudioClipTiming(theClip(song), nullptr);
    ASSERT_TRUE(analysis.usable());
    // With status uncertain and no tracked beats, markers come from the onsets.
    analysis.status = AudioTimingStatus::uncertain;
    analysis.beatFrames.clear();
    // Two onsets that land on one tick, and one on the window's first frame, leave one marker.
    analysis.onsetFrames = { 22050, 44100, 44101, 66150 };
    applyAudioTimingAnalysis(song, 0, "clip", analysis, 120.0);
    const auto& markers = theClip(song).tempoFollow->warpMarkers;
    // Start, 44,100, 66,150 and end: at 120 BPM 22,050 frames are one beat, so these sit one and
    // two beats in; 22,050 coincides with the start endpoint and 44,101 lands on 44,100's tick, so
    // only 44,100 stays.
    ASSERT_EQ(markers.size(), 4U);
    EXPECT_EQ(markers[1].sourceFrame, 44100U);
    EXPECT_EQ(markers[2].sourceFrame, 66150U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
