/*
 * Tests how a tempo-following clip is planned for rendering and when its render counts as current.
 * tempoFollowRenderWindow picks the stretch of the original to render inside the arrangement, and
 * tempoFollowWindowClip widens the clip to that window. planTempoFollowRender turns the song's
 * tempo map and the clip's warp markers into tick-to-frame anchors. tempoFollowRenderIdentity and
 * isTempoFollowRenderCurrent tell whether a stored render still matches, and
 * tempoAudioClipsNeedRefresh asks that of every following clip in the song.
 */
#include "audio/tempo/TempoFollowPlan.h"

#include "audio/TempoFollowTestClips.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM (1,920 ticks a second), 48 kHz: a 3,840-tick clip renders 96,000 frames.
AudioClip twoSecondClip(std::int64_t start = 1'920)
{
    return followingClip("c", floatAsset("original", 96'000), start, 3'840);
}

TEST(TempoFollowPlan, RenderWindowCoversTheRetainedOriginalInsideTheArrangement)
{
    struct Case
    {
        const char* name;
        std::int64_t start;
        std::int64_t sourceLength;
        std::int64_t offset;
        std::int64_t length;
        bool reversed;
        TempoFollowWindow window;
        std::int64_t widenedOffset;
    };
    // The window covers the whole original, placed so that the clip's offset lines up with it,
    // then clipped to ticks 0–30,720. With a negative offset the original would run 2,880–6,720,
    // and the window starts no later than the clip at 1,920. Clipped at tick 0, the original would
    // start at 960 − 3,840 = −2,880, so the window starts at 0 and the widened clip begins 2,880
    // ticks into the original.
    const Case cases[] = {
        { "whole original at the start", 0, 7'680, 0, 3'840, false, { 0, 7'680 }, 0 },
        { "clipped to the arrangement", 0, 40'000, 0, 3'840, false, { 0, 30'720 }, 0 },
        { "negative offset starts at the clip", 1'920, 3'840, -960, 3'840, false, { 1'920, 6'720 }, -960 },
        { "trimmed start reaches back", 7'680, 7'680, 3'840, 3'840, false, { 3'840, 11'520 }, 0 },
        { "reversed runs backwards", 7'680, 7'680, 0, 3'840, true, { 3'840, 11'520 }, 0 },
        { "reversed, later part", 7'680, 7'680, 3'840, 3'840, true, { 7'680, 15'360 }, 0 },
        { "clipped at tick 0", 960, 7'680, 3'840, 3'840, false, { 0, 4'800 }, 2'880 },
    };
    const auto song = songWithAudioTrack();
    for (const auto& c : cases)
    {
        // A 10-frame original is enough here, since every expected window is derived from ticks
        // alone.
        auto clip = followingClip("c", floatAsset("o", 10), c.start, c.sourceLength);
        clip.tempoFollow->offsetTicks = c.offset;
        clip.tempoFollow->lengthTicks = c.length;
        clip.reversed = c.reversed;
        const auto window = tempoFollowRenderWindow(song, clip);
        EXPECT_EQ(window, c.window) << c.name;

        const auto widened = tempoFollowWindowClip(clip, window);
        EXPECT_EQ(widened.start, c.window.startTick) << c.name;
        EXPECT_EQ(widened.tempoFollow->lengthTicks, c.window.endTick - c.window.startTick) << c.name;
        EXPECT_EQ(widened.tempoFollow->offsetTicks, c.widenedOffset) << c.name;
    }
}

TEST(TempoFollowPlan, ConstantTempoNeedsOnlyTheEnds)
{
    auto song = songWithAudioTrack();
    auto clip = twoSecondClip();
    // At 120 BPM and 48 kHz each tick is 25 frames, so the clip's 3,840 ticks end at frame 96,000.
    const std::vector<TempoAnchor> ends { { 0, 0 }, { 3'840, 96'000 } };
    EXPECT_EQ(planTempoFollowRender(song, clip), ends);

    // Markers on the clip's own ends add nothing; one inside the clip breaks the plan there.
    clip.tempoFollow->warpMarkers = { { "warp-start", 0, 0, true }, { "warp-end", 96'000, 3'840, true } };
    EXPECT_EQ(planTempoFollowRender(song, clip), ends);
    clip.tempoFollow->warpMarkers.insert(clip.tempoFollow->warpMarkers.begin() + 1,
                                         { "m", 30'000, 1'000, false });
    EXPECT_EQ(planTempoFollowRender(song, clip),
              (std::vector<TempoAnchor> { { 0, 0 }, { 1'000, 25'000 }, { 3'840, 96'000 } }));

    // A reversed clip meets the same marker from its other end.
    clip.reversed = true;
    // Counted from the other end, the marker sits at tick 3,840 − 1,000 = 2,840, which is frame
    // 71,000.
    EXPECT_EQ(planTempoFollowRender(song, clip),
              (std::vector<TempoAnchor> { { 0, 0 }, { 2'840, 71'000 }, { 3'840, 96'000 } }));
}

TEST(TempoFollowPlan, TempoPointInsideTheClipAddsAnAnchorAtItsTick)
{
    auto song = songWithAudioTrack();
    // Half speed from one second into the clip, and a point after the clip that changes nothing.
    song.tempos = { tempoPoint(0, 120.0), tempoPoint(3'840, 60.0), tempoPoint(20'000, 90.0) };
    // The clip plays song ticks 1,920–5,760, and the tempo halves at 3,840, clip tick 1,920. The
    // first 1,920 ticks take 48,000 frames, and the rest take 96,000 at 60 BPM, ending at 144,000.
    EXPECT_EQ(planTempoFollowRender(song, twoSecondClip()),
              (std::vector<TempoAnchor> { { 0, 0 }, { 1'920, 48'000 }, { 3'840, 144'000 } }));
}

TEST(TempoFollowPlan, RampIsFollowedWithinAFrame)
{
    auto song = songWithAudioTrack();
    // A linear ramp from 60 to 180 BPM across the whole song, so the tick-to-frame curve bends
    // everywhere under the clip.
    song.tempos = { tempoPoint(0, 60.0, TempoCurve::linear), tempoPoint(30'720, 180.0) };
    const auto clip = twoSecondClip(0);
    const auto plan = planTempoFollowRender(song, clip);
    ASSERT_GT(plan.size(), 2u);
    EXPECT_LT(plan.size(), 400u); // spans of about 15 ticks keep this curvature within a quarter frame
    EXPECT_EQ(plan.front(), (TempoAnchor { 0, 0 }));
    EXPECT_EQ(plan.back().tick, 3'840);

    const auto timeline = song.tempoTimeline();
    // The exact frame for a tick, taken from the song's tempo timeline at 48 kHz.
    const auto exact = [&](double tick) { return timeline->secondsAtTick(tick) * 48'000.0; };
    EXPECT_EQ(plan.back().frame, static_cast<std::uint64_t>(std::llround(exact(3'840.0))));
    for (std::size_t i = 1; i < plan.size(); ++i)
    {
        const auto& a = plan[i - 1];
        const auto& b = plan[i];
        ASSERT_LT(a.tick, b.tick);
        ASSERT_LE(a.frame, b.frame);
        // Every tick between two anchors is checked against the straight line through them, to
        // within one frame.
        for (auto tick = a.tick; tick <= b.tick; ++tick)
        {
            const double line = static_cast<double>(a.frame) + static_cast<double>(b.frame - a.frame) *
                                                                   static_cast<double>(tick - a.tick) /
                                                                   static_cast<double>(b.tick - a.tick);
            ASSERT_NEAR(line, exact(static_cast<double>(tick)), 1.0) << "tick " << tick;
        }
    }
}

TEST(TempoFollowPlan, Refusals)
{
    const auto song = songWithAudioTrack();
    struct Case
    {
        const char* name;
        AudioClip clip;
        const char* message;
    };
    auto plain = clipOf("p", floatAsset("o", 100));
    // 30,720 is the song's end; starting at 28,000, the clip would end at 31,840.
    auto outside = twoSecondClip(30'720);
    auto tooLong = twoSecondClip(28'000);
    auto noLength = twoSecondClip();
    noLength.tempoFollow->lengthTicks = 0;
    auto noOriginal = twoSecondClip();
    noOriginal.tempoFollow->originalSource = nullptr;
    const Case cases[] = {
        { "plain clip", plain, "This audio clip is not following tempo." },
        { "starts at the end", outside, "Tempo-follow clip exceeds the arrangement." },
        { "runs past the end", tooLong, "Tempo-follow clip exceeds the arrangement." },
        { "no length", noLength, "Tempo-follow clip exceeds the arrangement." },
        { "no original", noOriginal, "The original audio is missing." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { (void)planTempoFollowRender(song, c.clip); }), c.message) << c.name;

    // At 4 BPM a quarter note lasts 15 s: 500,000 ticks are about 7,800 s of audio.
    auto slow = songWithAudioTrack();
    slow.settings.tempo = 4.0;
    // The end is moved out so that the two-hour limit, not the arrangement, is what refuses.
    slow.explicitEndTick = 600'000;
    EXPECT_EQ(
        refusal([&]
                { (void)planTempoFollowRender(slow, followingClip("c", floatAsset("o", 10), 0, 500'000)); }),
        "Tempo-follow render exceeds two hours.");
}

TEST(TempoFollowPlan, ARenderThatRoundsToNoFrameIsRefused)
{
    // At 1,000 BPM and 8 kHz one tick is half a frame. The clip starts one tick into its window,
    // so its own offset rounds up to one frame and its single tick ends on that same frame.
    auto song = songWithAudioTrack();
    song.settings.tempo = 1'000.0;
    auto clip = followingClip("c", floatAsset("o", 100, 1, 8'000), 1, 2);
    clip.tempoFollow->offsetTicks = 1;
    clip.tempoFollow->lengthTicks = 1;
    EXPECT_EQ(refusal([&] { (void)planTempoFollowRender(song, clip); }),
              "Tempo-follow render must contain audio.");
}

TEST(TempoFollowPlan, IdentityFollowsTheTempoAnywhereInsideTheWindow)
{
    auto song = songWithAudioTrack();
    // The clip plays the second half of a two-bar window: window 3,840-11,520, clip from 7,680.
    auto clip = followingClip("c", floatAsset("original", 192'000), 7'680, 7'680);
    clip.tempoFollow->offsetTicks = 3'840;
    clip.tempoFollow->lengthTicks = 3'840;
    song.tempos = { tempoPoint(0, 120.0), tempoPoint(5'000, 100.0), tempoPoint(20'000, 90.0) };

    // The identity is non-zero and repeats for the same song and clip.
    const auto identity = tempoFollowRenderIdentity(song, clip);
    EXPECT_NE(identity, 0u);
    EXPECT_EQ(tempoFollowRenderIdentity(song, clip), identity);

    // Moving a tempo point past the window, from 20,000 to 20,100, keeps the identity.
    auto beyond = song;
    beyond.tempos[2].tick = 20'100;
    EXPECT_EQ(tempoFollowRenderIdentity(beyond, clip), identity);

    // Moving the point at 5,000 changes the identity: it lies inside the 3,840–11,520 window,
    // though before the clip starts at 7,680.
    auto inside = song;
    inside.tempos[1].tick = 5'100;
    EXPECT_NE(tempoFollowRenderIdentity(inside, clip), identity);

    // Offset 3,000 moves the window to 4,680–12,360, and the identity changes with it.
    auto shifted = clip;
    shifted.tempoFollow->offsetTicks = 3'000;
    EXPECT_NE(tempoFollowRenderIdentity(song, shifted), identity);
}

TEST(TempoFollowCurrency, EveryRenderConditionMatters)
{
    auto song = songWithAudioTrack();
    song.tempos = { tempoPoint(0, 120.0), tempoPoint(5'000, 100.0) };
    auto current = followingClip("c", floatAsset("original", 192'000, 2), 7'680, 7'680);
    current.tempoFollow->offsetTicks = 3'840;
    current.tempoFollow->lengthTicks = 3'840;
    // Once marked rendered, the clip is current for this song.
    markRendered(song, current);
    ASSERT_TRUE(isTempoFollowRenderCurrent(song, current));
    // A clip that does not follow tempo has no render to go stale, so it counts as current.
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, clipOf("plain", floatAsset("o", 10))));

    struct Case
    {
        const char* name;
        void (*change)(Song&, AudioClip&);
    };
    // Each change alters one input of the render, in the clip or in the song, and must make the
    // clip stale on its own.
    const Case cases[] = {
        { "length", [](Song&, AudioClip& c) { c.tempoFollow->lengthTicks -= 1; } },
        { "offset", [](Song&, AudioClip& c) { c.tempoFollow->offsetTicks += 1; } },
        { "reversed", [](Song&, AudioClip& c) { c.reversed = true; } },
        { "markers",
          [](Song&, AudioClip& c) {
              c.tempoFollow->warpMarkers = { { "a", 0, 0, true }, { "b", 192'000, 7'680, true } };
          } },
        { "anchors", [](Song&, AudioClip& c) { c.tempoFollow->tempoAnchors[1].frame += 1; } },
        { "no anchors", [](Song&, AudioClip& c) { c.tempoFollow->tempoAnchors.clear(); } },
        { "frame count", [](Song&, AudioClip& c) { c.frameCount -= 1; } },
        { "no source", [](Song&, AudioClip& c) { c.asset = nullptr; } },
        { "mono render", [](Song&, AudioClip& c) { c.asset = floatAsset("m", c.frameCount, 1); } },
        { "other rate", [](Song&, AudioClip& c) { c.asset = floatAsset("r", c.frameCount, 2, 44'100); } },
        { "never rendered", [](Song&, AudioClip& c) { c.tempoFollow->renderedContext = 0; } },
        { "tempo inside the window", [](Song& s, AudioClip&) { s.tempos[1].tick = 5'100; } },
        { "tempo under the clip", [](Song& s, AudioClip&) { s.tempos.push_back(tempoPoint(9'000, 130.0)); } },
    };
    for (const auto& c : cases)
    {
        auto changedSong = song;
        auto changed = current;
        c.change(changedSong, changed);
        EXPECT_FALSE(isTempoFollowRenderCurrent(changedSong, changed)) << c.name;
    }
}

TEST(TempoFollowCurrency, RefreshTestIsBoundedByClipsTimesTempoPoints)
{
    auto song = songWithAudioTrack();
    for (int i = 0; i < 1'000; ++i)
        song.tracks[0].audioClips.push_back(
            followingClip("c" + std::to_string(i), floatAsset("o", 96'000), 0, 3'840));
    song.tracks[0].audioClips.push_back(clipOf("plain", floatAsset("p", 10)));
    // With 1,000 following clips, 1,999 added tempo points still fit the budget, and the next
    // point added below exceeds it.
    for (int i = 0; i < 1'999; ++i)
        song.tempos.push_back(tempoPoint(i * 10, 120.0));

    // refusal yields "accepted" when the call does not refuse.
    EXPECT_EQ(refusal([&] { EXPECT_TRUE(tempoAudioClipsNeedRefresh(song)); }), "accepted");
    song.tempos.push_back(tempoPoint(19'990, 120.0));
    EXPECT_EQ(refusal([&] { (void)tempoAudioClipsNeedRefresh(song); }),
              "Tempo-follow clips and tempo events exceed the supported scheduling-work budget.");
}

TEST(TempoFollowCurrency, RefreshIsNeededUntilEveryFollowingClipIsCurrent)
{
    auto song = songWithAudioTrack();
    song.tracks[0].audioClips.push_back(clipOf("plain", floatAsset("p", 10)));
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));

    song.tracks[0].audioClips.push_back(twoSecondClip());
    song.tracks[0].audioClips.push_back(twoSecondClip(9'600));
    // A distinct id keeps the two following clips apart.
    song.tracks[0].audioClips.back().id = "d";
    EXPECT_TRUE(tempoAudioClipsNeedRefresh(song));
    // Rendering one of the two following clips is not enough.
    markRendered(song, song.tracks[0].audioClips[1]);
    EXPECT_TRUE(tempoAudioClipsNeedRefresh(song));
    markRendered(song, song.tracks[0].audioClips[2]);
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));

    // Changing the song tempo makes the stored renders stale again.
    song.settings.tempo = 121.0;
    EXPECT_TRUE(tempoAudioClipsNeedRefresh(song));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
