/*
 * Tests the edits that put an audio clip into tempo-follow mode and reshape it: setting a source
 * BPM, changing the musical length and trimming by source frames, plus the anchor lookup from
 * source frame to tick. Each edit takes the song, a track index and a clip id and rewrites the
 * clip's tempoFollow block. Refusals are compared by message through the refusal helper, and the
 * song must stay equal to its earlier copy. The tests also check when tempoAudioClipsNeedRefresh
 * and isTempoFollowRenderCurrent report that a clip must be rendered again.
 */
#include "audio/tempo/TempoFollowEdits.h"

#include "audio/TempoFollowTestClips.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM, 16 s (30,720 ticks); one audio track holding `clip`.
Song songWith(AudioClip clip)
{
    auto song = songWithAudioTrack();
    song.tracks[0].audioClips.push_back(std::move(clip));
    return song;
}

// The first clip of the first track, where every test here puts its clip.
const AudioClip& only(const Song& song)
{
    return song.tracks[0].audioClips.front();
}

TEST(SourceTempo, PlainClipStartsToFollowTempoUnrendered)
{
    const auto source = floatAsset("source", 120'000);
    // With the source at the song's 120 BPM, the 96,000 played frames become 3,840 ticks, four
    // beats of 960.
    auto plain = clipOf("c", source, 1'920, 96'000);
    plain.sourceStartFrame = 24'000;
    plain.fadeInSeconds = 0.5;
    plain.releaseTailFrames = 77;
    auto song = songWith(plain);
    // A plain clip has no render to keep current.
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));

    setAudioClipSourceBpm(song, 0, "c", 120.0);
    const auto& clip = only(song);
    ASSERT_TRUE(clip.tempoFollow.has_value());
    const auto& block = *clip.tempoFollow;
    EXPECT_EQ(block.lengthTicks, 3'840);
    EXPECT_EQ(block.sourceLengthTicks, 3'840);
    EXPECT_EQ(block.offsetTicks, 0);
    EXPECT_EQ(block.originalSource, source);
    // The block keeps the clip's played source range, so the render can be rebuilt from the
    // original.
    EXPECT_EQ(block.sourceStartFrame, 24'000u);
    EXPECT_EQ(block.sourceFrameCount, 96'000u);
    EXPECT_TRUE(block.tempoAnchors.empty());
    EXPECT_TRUE(block.warpMarkers.empty());
    // A renderedContext of 0 marks the block as never rendered, which is why a refresh is needed
    // afterwards.
    EXPECT_EQ(block.renderedContext, 0u);
    // The release tail is dropped, while the fade, set in seconds, is unchanged because source and
    // song share a tempo.
    EXPECT_EQ(clip.releaseTailFrames, 0);
    EXPECT_DOUBLE_EQ(clip.fadeInSeconds, 0.5);
    EXPECT_TRUE(tempoAudioClipsNeedRefresh(song));

    // At half the tempo the same audio is half as long in ticks, and so are its fades.
    auto halfTempo = songWith(plain);
    // A 60 BPM source makes the 96,000 frames two beats, 1,920 ticks, and the 0.5 s fade scales to
    // 0.25 s.
    setAudioClipSourceBpm(halfTempo, 0, "c", 60.0);
    EXPECT_EQ(only(halfTempo).tempoFollow->lengthTicks, 1'920);
    EXPECT_DOUBLE_EQ(only(halfTempo).fadeInSeconds, 0.25);
}

TEST(SourceTempo, Refusals)
{
    // 48,000 frames from tick 28,800: at 240 BPM they span 3,840 ticks and would end at 32,640,
    // past the song's 30,720.
    auto late = clipOf("c", floatAsset("s", 48'000), 28'800);
    struct Case
    {
        const char* name;
        AudioClip clip;
        double bpm;
        const char* message;
    };
    const auto text = "Source BPM must be finite and between4 and1000.";
    // 1,000 BPM itself passes the range check and fails only on length: the 96,000 frames at 1,000
    // BPM are 32,000 ticks, more than the whole 30,720-tick song.
    const Case cases[] = {
        { "too slow", clipOf("c", floatAsset("s", 96'000)), 3.9, text },
        { "too fast", clipOf("c", floatAsset("s", 96'000)), 1'000.5, text },
        { "not a number", clipOf("c", floatAsset("s", 96'000)), std::nan(""), text },
        { "infinite", clipOf("c", floatAsset("s", 96'000)), std::numeric_limits<double>::infinity(), text },
        { "longer than the song", clipOf("c", floatAsset("s", 96'000)), 1'000.0,
          "Source BPM produces an invalid musical length." },
        { "past the end from its start", late, 240.0, "Choose a musical length that fits the arrangement." },
    };
    for (const auto& c : cases)
    {
        auto song = songWith(c.clip);
        const auto before = song;
        EXPECT_EQ(refusal([&] { setAudioClipSourceBpm(song, 0, "c", c.bpm); }), c.message) << c.name;
        // A refused edit must leave the whole song equal to the copy taken before it.
        EXPECT_EQ(song, before) << c.name;
    }
}

TEST(MusicalLength, ChangingTheLengthRescalesTheMarkersInsideTheClip)
{
    // The clip plays musical ticks 960-2,880 (frames 24,000-72,000) of a 3,840-tick window whose
    // markers keep 25 frames a tick.
    auto clip = followingClip("c", floatAsset("original", 96'000), 1'920, 3'840);
    auto& block = *clip.tempoFollow;
    block.offsetTicks = 960;
    block.lengthTicks = 1'920;
    // Markers list source frame, then tick: "before" lies ahead of the played range and "inside"
    // lies within it.
    block.warpMarkers = { { "warp-start", 0, 0, true },
                          { "before", 17'500, 700, false },
                          { "inside", 25'000, 1'000, false },
                          { "warp-end", 96'000, 3'840, true } };
    block.warpDownbeat = 1'440;
    auto song = songWith(clip);

    // The window shrinks to the played frames 24,000–72,000 and stretches them over 3,840 ticks,
    // so each old tick past 960 counts twice: "inside" moves to (1,000 − 960) × 2 = 80 and the
    // downbeat to (1,440 − 960) × 2 = 960.
    setAudioClipMusicalLength(song, 0, "c", 3'840);
    const auto& changed = *only(song).tempoFollow;
    EXPECT_EQ(changed.sourceStartFrame, 24'000u);
    EXPECT_EQ(changed.sourceFrameCount, 48'000u);
    EXPECT_EQ(changed.sourceLengthTicks, 3'840);
    EXPECT_EQ(changed.lengthTicks, 3'840);
    EXPECT_EQ(changed.offsetTicks, 0);
    // "before" is dropped, and the pinned ends are replaced by new markers at the new window's
    // edges whose ids are "warp-" plus 32 hex digits.
    ASSERT_EQ(changed.warpMarkers.size(), 3u);
    const std::regex fresh("warp-[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(changed.warpMarkers[0].id, fresh));
    EXPECT_EQ(changed.warpMarkers[0].sourceFrame, 24'000u);
    EXPECT_EQ(changed.warpMarkers[0].tick, 0);
    EXPECT_EQ(changed.warpMarkers[1], (AudioWarpMarker { "inside", 25'000, 80, false }));
    EXPECT_TRUE(std::regex_match(changed.warpMarkers[2].id, fresh));
    EXPECT_EQ(changed.warpMarkers[2].sourceFrame, 72'000u);
    EXPECT_EQ(changed.warpMarkers[2].tick, 3'840);
    EXPECT_TRUE(changed.warpMarkers[2].pinned);
    EXPECT_EQ(changed.warpDownbeat, 960);
}

TEST(MusicalLength, TheCurrentLengthCommitsNothing)
{
    auto song = songWith(followingClip("c", floatAsset("original", 96'000), 0, 3'840));
    const auto* storage = song.tracks[0].audioClips.data();
    setAudioClipMusicalLength(song, 0, "c", 3'840);
    EXPECT_EQ(song.tracks[0].audioClips.data(), storage);

    // A plain clip always converts, even at the length its audio already has.
    auto plain = songWith(clipOf("c", floatAsset("s", 96'000)));
    // audioTiming is set so the test can show that conversion clears it.
    plain.tracks[0].audioClips[0].audioTiming = 0.0;
    setAudioClipMusicalLength(plain, 0, "c", 3'840);
    EXPECT_TRUE(only(plain).tempoFollow.has_value());
    EXPECT_FALSE(only(plain).audioTiming.has_value());
}

TEST(SourceFrameTrim, CurrentClipTrimsItsMusicalRangeThroughTheAnchors)
{
    struct Case
    {
        const char* name;
        bool reversed;
        std::uint64_t start;
        std::uint64_t count;
        std::int64_t offset;
        std::int64_t length;
    };
    // Frames map to ticks at 25 a tick: 24,000–72,000 become offset 960 and length 1,920, and the
    // tail 72,000–96,000 becomes offset 2,880 and length 960, whether or not the clip is reversed.
    const Case cases[] = {
        { "middle", false, 24'000, 48'000, 960, 1'920 },
        { "head", false, 0, 24'000, 0, 960 },
        { "reversed middle", true, 24'000, 48'000, 960, 1'920 },
        // A reversed clip plays its render backwards: the render's head is still the musical start.
        { "reversed head", true, 0, 24'000, 0, 960 },
        { "reversed tail", true, 72'000, 24'000, 2'880, 960 },
    };
    for (const auto& c : cases)
    {
        auto clip = followingClip("c", floatAsset("original", 96'000), 1'920, 3'840);
        clip.reversed = c.reversed;
        auto song = songWith(clip);
        // The trim works against a current render, so the clip is rendered first.
        markRendered(song, song.tracks[0].audioClips[0]);
        const auto rendered = only(song);

        trimAudioClipSourceFrames(song, 0, "c", c.start, c.count);
        const auto& trimmed = only(song);
        EXPECT_EQ(trimmed.tempoFollow->offsetTicks, c.offset) << c.name;
        EXPECT_EQ(trimmed.tempoFollow->lengthTicks, c.length) << c.name;
        // Place and render stay until the next refresh.
        EXPECT_EQ(trimmed.start, 1'920) << c.name;
        EXPECT_EQ(trimmed.sourceStartFrame, rendered.sourceStartFrame) << c.name;
        EXPECT_EQ(trimmed.frameCount, rendered.frameCount) << c.name;
        // The new musical range no longer matches the stored render, so the clip is stale.
        EXPECT_FALSE(isTempoFollowRenderCurrent(song, trimmed)) << c.name;
    }
}

TEST(SourceFrameTrim, Refusals)
{
    auto clip = followingClip("c", floatAsset("original", 96'000), 1'920, 3'840);
    clip.fadeInSeconds = 1.5;
    auto current = songWith(clip);
    markRendered(current, current.tracks[0].audioClips[0]);
    // The same clip, never rendered.
    auto stale = songWith(clip);

    struct Case
    {
        const char* name;
        Song* song;
        std::uint64_t start;
        std::uint64_t count;
        const char* message;
    };
    // Start 96,000 is the render's end, and 1 + 96,000 overruns it. One frame is less than the 25
    // frames of a tick, and 48,000 frames make 1 s, shorter than the 1.5 s fade-in.
    const Case cases[] = {
        { "stale", &stale, 0, 48'000, "Prepare Follow tempo before trimming by source frames." },
        { "past the render", &current, 96'000, 1, "The source-frame trim is outside the visible render." },
        { "no frames", &current, 0, 0, "The source-frame trim is outside the visible render." },
        { "longer than the render", &current, 1, 96'000,
          "The source-frame trim is outside the visible render." },
        { "less than a tick", &current, 0, 1, "Source-frame trim must retain at least one musical tick." },
        { "shorter than the fade", &current, 0, 48'000,
          "Each fade must fit the trimmed clip. Shorten fades before trimming." },
    };
    for (const auto& c : cases)
    {
        const auto before = *c.song;
        EXPECT_EQ(refusal([&] { trimAudioClipSourceFrames(*c.song, 0, "c", c.start, c.count); }), c.message)
            << c.name;
        EXPECT_EQ(*c.song, before) << c.name;
    }

    // The frames it already plays are a no-op even while stale.
    const auto* storage = stale.tracks[0].audioClips.data();
    // Asking for exactly the frames already played is not refused, even though the clip is stale.
    trimAudioClipSourceFrames(stale, 0, "c", 0, 96'000);
    EXPECT_EQ(stale.tracks[0].audioClips.data(), storage);

    // A plain clip just takes the frames.
    auto plain = songWith(clipOf("p", floatAsset("s", 96'000)));
    // Without tempoFollow, the trim sets sourceStartFrame and frameCount directly.
    trimAudioClipSourceFrames(plain, 0, "p", 100, 200);
    EXPECT_EQ(only(plain).sourceStartFrame, 100u);
    EXPECT_EQ(only(plain).frameCount, 200u);
}

TEST(SourceFrameTrim, TickAtFrameSkipsFlatAnchorsAndExtrapolates)
{
    AudioClipTempoFollow block;
    // Anchors list tick, then frame; ticks 10 and 20 share frame 100, a flat step.
    block.tempoAnchors = { { 0, 0 }, { 10, 100 }, { 20, 100 }, { 30, 200 } };
    struct Case
    {
        double frame;
        std::int64_t tick;
    };
    // Frame 100 gives tick 20, the later of the flat pair, and 150 lies between (20, 100) and (30,
    // 200), giving 25. Frame 300 extends the last slope to 30 + 100 / 10 = 40, and −100 extends
    // the first slope to −10.
    const Case cases[] = { { 0.0, 0 },    { 50.0, 5 },   { 100.0, 20 },
                           { 150.0, 25 }, { 300.0, 40 }, { -100.0, -10 } };
    for (const auto& c : cases)
        EXPECT_EQ(tempoAnchorTickAtFrame(block, c.frame), c.tick) << c.frame;
    // A frame this far out maps to a tick beyond the supported range and is refused.
    EXPECT_EQ(refusal([&] { (void)tempoAnchorTickAtFrame(block, 1e14); }),
              "Source-frame trim exceeds supported musical time.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
