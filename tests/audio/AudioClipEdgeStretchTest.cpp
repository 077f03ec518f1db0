/*
 * Tests how dragging one edge of an audio clip to a new tick stretches it while keeping its pitch.
 * planAudioClipEdgeStretch is checked for the requests it refuses and for the frame count and
 * ratio it plans. stretchAudioClipEdge is checked for the clip and asset it commits. Each
 * committing test runs inside a ScopedMediaFolder, stretches the clip, inspects the result, then
 * calls revertAudioClipProcessing and expects the clip exactly as before. That means the history
 * entry pushed by the stretch must hold the whole earlier clip. Plain clips and tempo-following
 * clips are told apart by the processing names recorded in their history.
 */
#include "audio/tempo/AudioClipEdgeStretch.h"

#include "audio/RenderTestMedia.h"
#include "audio/TempoFollowTestClips.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/dsp/StretcherSignals.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Sample rate of every generated tone. At 120 BPM there are 1,920 ticks a second, so one tick is
// 25 frames, which is what the tick arithmetic below relies on.
constexpr std::uint32_t rate = 48'000;

// 120 BPM (1,920 ticks a second) over 16 seconds; one plain clip of `frames` frames at 1 s.
Song songWithPlainClip(std::uint64_t frames = 48'000)
{
    auto song = songWithAudioTrack();
    // A 440 Hz mono tone placed at tick 1,920. Later pitch checks measure the stretched audio
    // against this frequency.
    auto clip = clipOf("c", toneAsset("tone", frames, 1, rate, 440.0), 1'920);
    // The clip name is what the rendered asset's name is built from in the checks below.
    clip.name = "Keys";
    song.tracks.front().audioClips.push_back(clip);
    return song;
}

AudioClip& clipIn(Song& song, std::size_t index = 0)
{
    // at() throws on a bad index instead of reading past the clip list.
    return song.tracks.front().audioClips.at(index);
}

double endSeconds(const Song& song, const AudioClip& clip)
{
    // Clip end in seconds, used to show that the edge which was not dragged keeps its time.
    return audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip);
}

TEST(AudioClipEdgeStretch, PlanKeepsTheContentBetweenHalfAndTwiceItsLength)
{
    struct Case
    {
        const char* name;
        std::uint64_t frames;
        std::int64_t tick;
        bool startEdge;
        const char* result;
        std::uint64_t stretchedFrames;
    };
    const char* tooShort =
        "This clip is too short for pitch-preserving stretching. Use at least256 source frames.";
    const char* ratio = "Pitch-preserving stretch supports durations from half to twice the original.";
    // Worked example for "256 frames": 256 frames last 10.24 ticks, so the clip ends at tick
    // 1,930.24. Dropping the end at 1,935 leaves 15 ticks, which is 0.3125 s and 375 frames.
    // "half" gives 960 ticks, or 24,000 frames. "below half" gives 959 ticks, 25 frames short of
    // half. "start past the end" moves the start to 3,900, beyond the clip's end at 3,840, so no
    // audio is left.
    const Case cases[] = {
        { "255 frames", 255, 1'935, false, tooShort, 0 },
        { "256 frames", 256, 1'935, false, "accepted", 375 },
        { "half", 48'000, 2'880, false, "accepted", 24'000 },
        { "twice", 48'000, 5'760, false, "accepted", 96'000 },
        { "below half", 48'000, 2'879, false, ratio, 0 },
        { "above twice", 48'000, 5'761, false, ratio, 0 },
        { "start edge, twice", 48'000, 0, true, "accepted", 96'000 },
        { "edge before the song", 48'000, -1, true, "Choose a stretch edge inside the arrangement.", 0 },
        { "edge past the song", 48'000, 30'721, false, "Choose a stretch edge inside the arrangement.", 0 },
        { "start past the end", 48'000, 3'900, true, "The stretched source must fit64 MiB and contain audio.",
          0 },
    };
    for (const auto& c : cases)
    {
        const auto song = songWithPlainClip(c.frames);
        AudioClipEdgeStretch plan;
        // refusal yields "accepted" when the lambda returns normally and the refusal message
        // otherwise, so each case compares one string.
        EXPECT_EQ(refusal([&] { plan = planAudioClipEdgeStretch(song, 0, "c", c.tick, c.startEdge); }),
                  c.result)
            << c.name;
        // A stretchedFrames of zero marks refused cases, where plan keeps its default value and is
        // not inspected.
        if (c.stretchedFrames != 0)
        {
            EXPECT_EQ(plan.frameCount, c.stretchedFrames) << c.name;
            // The ratio is stretched frames over source frames, for example 96,000 / 48,000 = 2.
            EXPECT_DOUBLE_EQ(plan.ratio,
                             static_cast<double>(c.stretchedFrames) / static_cast<double>(c.frames))
                << c.name;
        }
    }
}

TEST(AudioClipEdgeStretch, DraggedEdgeMovesAndTheOtherKeepsItsTime)
{
    // Runs once dragging the end edge and once dragging the start edge, each time on a fresh song
    // and media folder.
    for (const bool startEdge : { false, true })
    {
        ScopedMediaFolder media;
        auto song = songWithPlainClip();
        clipIn(song).fadeInSeconds = 0.2;
        clipIn(song).fadeOutSeconds = 0.9;
        const auto before = clipIn(song);
        const double start = audioClipStartSeconds(song, before);
        const double end = endSeconds(song, before);

        // Both drags make the one-second clip two seconds long: the end moves from 3,840 to 5,760,
        // or the start moves from 1,920 to 0.
        stretchAudioClipEdge(song, 0, "c", startEdge ? 0 : 5'760, startEdge); // to two seconds
        const auto& after = clipIn(song);
        EXPECT_EQ(after.frameCount, 96'000u);
        EXPECT_EQ(after.start, startEdge ? 0 : 1'920);
        // With the start dragged, the end must stay at 2 s. With the end dragged, the start must
        // stay at 1 s.
        EXPECT_DOUBLE_EQ(startEdge ? endSeconds(song, after) : audioClipStartSeconds(song, after),
                         startEdge ? end : start);
        // Fades scale by the stretch ratio of 2: 0.2 becomes 0.4 and 0.9 becomes 1.8.
        EXPECT_DOUBLE_EQ(after.fadeInSeconds, 0.4);
        EXPECT_DOUBLE_EQ(after.fadeOutSeconds, 1.8);
        EXPECT_EQ(after.asset->name, "Keys · Tempo render");
        ASSERT_EQ(after.sourceHistory.size(), 1u);
        EXPECT_EQ(after.sourceHistory.back().processing, "Pitch-preserving stretch");

        const auto samples = channelOf(*after.asset, 0);
        // Frequency is measured over frames 12,000 to 84,000 of the 96,000-frame result, away from
        // both ends. The cent error, 1200·log2(hz/440), must stay under one.
        const double hz = measuredFrequency(samples, 12'000, 84'000, 440.0, rate);
        EXPECT_LT(std::abs(1200.0 * std::log2(hz / 440.0)), 1.0) << hz;

        revertAudioClipProcessing(song, 0, "c");
        // Revert must bring back every field, including the fades that the stretch rescaled.
        EXPECT_EQ(clipIn(song), before);
    }
}

TEST(AudioClipEdgeStretch, ReversedPlainClipComesOutForwardsInPlayingOrder)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    // Sound only in the first quarter of the source; played backwards it is heard last.
    const auto early = [](std::uint32_t, std::uint64_t t)
    { return t < 20'000 ? static_cast<float>(0.5 * std::sin(static_cast<double>(t) * 0.05)) : 0.0f; };
    // A 100,000-frame source, placed at tick 0 and playing 80,000 of its frames.
    auto clip = clipOf("c", shapedAsset("early", 100'000, 1, rate, early), 0, 80'000);
    clip.name = "Pad";
    // The clip plays source frames 10,000 to 90,000 backwards, so the 10,000 audible frames below
    // 20,000 come at the end of playback.
    clip.sourceStartFrame = 10'000;
    clip.reversed = true;
    song.tracks.front().audioClips.push_back(clip);

    // Tick 4,800 is 2.5 s, or 120,000 frames, a ratio of 1.5.
    stretchAudioClipEdge(song, 0, "c", 4'800, false); // 80,000 frames to 120,000
    const auto& after = clipIn(song);
    // The stretched asset is written in playing order, so the result is no longer reversed and
    // reads from frame 0.
    EXPECT_FALSE(after.reversed);
    EXPECT_EQ(after.sourceStartFrame, 0u);
    EXPECT_EQ(after.frameCount, 120'000u);
    EXPECT_EQ(after.asset->name, "Pad stretched");
    const auto samples = channelOf(*after.asset, 0);
    // The audible part, the last 10,000 of 80,000 played frames, scales to the last 15,000 of
    // 120,000 and starts near frame 105,000. So frames up to 100,000 must be near silent and
    // frames from 106,000 on must be loud.
    EXPECT_LT(peakOf({ samples.begin(), samples.begin() + 100'000 }), 0.05f);
    EXPECT_GT(peakOf({ samples.begin() + 106'000, samples.end() }), 0.3f);

    revertAudioClipProcessing(song, 0, "c");
    EXPECT_EQ(clipIn(song), clip);
}

TEST(AudioClipEdgeStretch, TempoClipGetsANewMusicalSpanAndARender)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    // Ends exactly at the arrangement end (30,720); the start edge shrinks it to one second.
    auto clip = followingClip("c", toneAsset("tone", 96'000, 1, rate, 440.0), 26'880, 3'840);
    // Marks the clip's render as current before it is placed, so the stretch starts from an
    // up-to-date clip.
    markRendered(song, clip);
    song.tracks.front().audioClips.push_back(clip);

    // Moving the start to 28,800 leaves 1,920 ticks, which is one second, or 48,000 frames.
    stretchAudioClipEdge(song, 0, "c", 28'800, true);
    const auto& after = clipIn(song);
    EXPECT_EQ(after.start, 28'800);
    EXPECT_EQ(after.tempoFollow->lengthTicks, 1'920);
    EXPECT_EQ(after.frameCount, 48'000u);
    // The stretch leaves a render that matches the clip's new musical span, so no refresh is
    // pending.
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, after));
    ASSERT_FALSE(after.sourceHistory.empty());
    EXPECT_EQ(after.sourceHistory.back().processing, "Pitch-preserving tempo stretch");

    revertAudioClipProcessing(song, 0, "c");
    EXPECT_EQ(clipIn(song), clip);

    // 26,880 is the clip's own start, so an end edge there would leave no musical length and is
    // refused.
    EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 0, "c", 26'880, false); }),
              "Invalid musical stretch edge.");
}

TEST(AudioClipEdgeStretch, EdgeDroppedWhereItIsCommitsNothing)
{
    struct Case
    {
        const char* name;
        bool following;
        bool staleNeighbour;
        bool startEdge;
    };
    // Each case drops an edge on the tick where it already lies, so the stretch ratio is 1.
    const Case cases[] = {
        { "plain end", false, false, false },
        { "plain start", false, false, true },
        { "plain beside a stale clip", false, true, false },
        { "tempo end", true, false, false },
    };
    for (const auto& c : cases)
    {
        ScopedMediaFolder media;
        auto song = songWithAudioTrack();
        auto clip = c.following ? followingClip("c", toneAsset("tone", 48'000, 1, rate, 440.0), 1'920, 3'840)
                                : clipOf("c", toneAsset("tone", 48'000, 1, rate, 440.0), 1'920);
        if (c.following)
            markRendered(song, clip);
        song.tracks.front().audioClips.push_back(clip);
        if (c.staleNeighbour)
            song.tracks.front().audioClips.push_back(
                followingClip("n", toneAsset("other", 48'000, 1, rate, 220.0), 9'600, 3'840));
        const auto before = song;
        // The tick where the chosen edge already sits.
        const auto tick = c.startEdge ? clip.start : audioClipEndTick(song, clip);
        stretchAudioClipEdge(song, 0, "c", tick, c.startEdge);
        // Not even the stale neighbour is refreshed: the song is unchanged and no media file is
        // written.
        EXPECT_EQ(song, before) << c.name;
        EXPECT_EQ(media.mediaFiles(), 0) << c.name;
    }
}

TEST(AudioClipEdgeStretch, StaleRendersAreCommittedWithAPlainStretch)
{
    ScopedMediaFolder media;
    auto song = songWithPlainClip();
    song.tracks.front().audioClips.push_back(
        followingClip("n", toneAsset("other", 48'000, 1, rate, 220.0), 9'600, 3'840));
    // The unrendered following neighbour is what makes a refresh pending.
    ASSERT_TRUE(tempoAudioClipsNeedRefresh(song));
    stretchAudioClipEdge(song, 0, "c", 5'760, false);
    EXPECT_EQ(clipIn(song).frameCount, 96'000u);
    // The plain stretch commits the refreshed neighbour together with its own result, so nothing
    // is left stale.
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
