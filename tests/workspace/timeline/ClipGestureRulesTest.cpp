/*
 * Checks the pure rules behind clip gestures on the timeline: gain drags, fade-curve names, fade
 * handle layout and hit testing, fade drags in clip time, source time through a warp map,
 * fractional tick and second conversions, and edge resizing. The fixture starts from the starter
 * song at 120 BPM with song rules installed for its lifetime. Its clip is a two-second silent 48
 * kHz clip at tick 0 with one-second fades, which each test changes as it needs. The plain TESTs
 * call their rules with numbers alone.
 */
#include "workspace/timeline/ClipGestureRules.h"
#include "workspace/workflow/FadeEdits.h"

#include "workspace/core/StarterSong.h"

#include "support/InstalledSongRulesScope.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A mono 48 kHz asset of `frames` silent frames.
std::shared_ptr<const AudioAsset> silence(std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "silence";
    asset->name = "Silence";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    // Only the sample vector is sized; with one channel, frames samples make frames frames.
    asset->samples.resize(frames);
    return asset;
}

// A 2-second clip at tick 0 of a 120 BPM song: 3,840 ticks long, 1,920 ticks a second.
// The scale is a float: positions agree to a thousandth of a pixel.
void expectHandle(const AudioClipFadeHandles::Handle& handle, double left, double top, double size)
{
    EXPECT_NEAR(handle.left, left, 1e-3);
    EXPECT_NEAR(handle.top, top, 1e-3);
    EXPECT_EQ(handle.size, size);
}

class ClipGestureRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pixel and second values below assume 120 BPM at tick 0, so setup stops here if the
        // starter song differs.
        ASSERT_EQ(song.bpmAtTick(0), 120.0);
        clip.id = "clip";
        // 96,000 frames at 48 kHz are 2 s, or 3,840 ticks at 120 BPM.
        clip.asset = silence(96'000);
        clip.frameCount = 96'000;
        clip.fadeInSeconds = 1.0;
        clip.fadeOutSeconds = 1.0;
    }

    // Declared before song, so the rules are already installed when starterSong() builds it.
    tests::InstalledSongRulesScope rules;
    Song song = starterSong();
    AudioClip clip;
};

TEST(ClipGainGesture, TenPixelsAreOneDecibelAndTheRangeHolds)
{
    struct Case
    {
        double gain;
        double drag;
        double expected;
    };
    // Ten pixels make one decibel, so 20 px scales by 10^(2/20) = 1.258925. Rising from silence
    // starts at -60 dB, giving 10^(-58/20) = 0.0012589. -2,000 px is -200 dB, or 1e-10. The top
    // clamp yields exactly 2.0.
    const Case cases[] = {
        { 1.0, 20.0, 1.258925 },                       // +2 dB
        { 1.0, 2.0, 1.023293 },                        // 20 px with Alt: +0.2 dB
        { 0.7, 0.0, 0.7 },                             // no drag keeps the gain exactly
        { 0.0, -20.0, 0.0 },                           // silence stays silent going down
        { 0.0, 20.0, 0.0012589 }, { 1.5, 200.0, 2.0 }, // clamped at +6 dB
        { 1.0, -2'000.0, 1e-10 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(audioClipGainAfterDrag(c.gain, c.drag), c.expected, 1e-6) << c.gain << " " << c.drag;

    // A gain above 2.0, a negative gain and non-finite inputs throw invalid_argument instead of
    // being clamped.
    for (const auto& [gain, drag] : { std::pair { 3.0, 10.0 }, std::pair { -0.1, 10.0 },
                                      std::pair { 1.0, std::numeric_limits<double>::quiet_NaN() },
                                      std::pair { std::numeric_limits<double>::infinity(), 0.0 } })
    {
        try
        {
            (void)audioClipGainAfterDrag(gain, drag);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << gain << " " << drag << " was accepted";
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "Invalid audio clip gain gesture.");
        }
    }
}

TEST(FadeCurveNames, EachCurveHasItsName)
{
    EXPECT_STREQ(fadeCurveName(0), "Linear");
    EXPECT_STREQ(fadeCurveName(1), "Equal power");
    EXPECT_STREQ(fadeCurveName(2), "Slow");
    EXPECT_STREQ(fadeCurveName(3), "Fast");
    // An index outside 0 to 3, 7 here, reads as Linear.
    EXPECT_STREQ(fadeCurveName(7), "Linear");
}

TEST_F(ClipGestureRulesTest, MeetingFadesStackTheirHandlesWhenTheBoxIsTallEnough)
{
    // At 0.05 px/tick the clip is 192 px wide, and each one-second fade ends at its middle, 96 px.
    // Both handles meet there and stack in the 43-px box: fade-in at 31, fade-out at 44, 12 px
    // each, left at 90 to centre on 96.
    const auto handles = audioClipFadeHandles(song, clip, 0.05f, 30.0, 43.0);
    expectHandle(handles.fadeIn, 90.0, 31.0, 12.0);
    expectHandle(handles.fadeOut, 90.0, 44.0, 12.0);

    using Hit = AudioClipFadeHandles::Hit;
    // At y 43 both handles reach and the fade-in wins. At 44 only the fade-out does.
    EXPECT_EQ(handles.hitTest(96.0, 43.0), (Hit { true, true }));
    EXPECT_EQ(handles.hitTest(96.0, 44.0), (Hit { false, true }));
    EXPECT_EQ(handles.hitTest(96.0, 43.5), (Hit { true, true })) << "a tie goes to the fade-in";
    // The fade-out covers 44 to 56, so 58 is within 2 px of slack and 58.5 is not. x 87.5 is 2.5
    // px left of 90.
    EXPECT_EQ(handles.hitTest(96.0, 58.0), (Hit { false, true })) << "2 px of slack";
    EXPECT_FALSE(handles.hitTest(96.0, 58.5).hit);
    EXPECT_FALSE(handles.hitTest(87.5, 35.0).hit);
}

TEST_F(ClipGestureRulesTest, ShortOrLowBoxesHaveNoHandlesAndMidHeightOnesSpreadThem)
{
    // 2 s at 0.00625 px/tick is a 24-px box, 22 px between its inner edges.
    EXPECT_EQ(audioClipFadeHandles(song, clip, 0.00625f, 30.0, 43.0).fadeIn.size, 0.0) << "23 px wide";
    // An 11-px-tall box is too low for handles at any width here.
    EXPECT_EQ(audioClipFadeHandles(song, clip, 0.05f, 30.0, 11.0).fadeIn.size, 0.0);

    // A 20-px box can't stack two handles, so they shrink to 10 px and sit side by side at 86 and
    // 96, both at top 31.
    const auto spread = audioClipFadeHandles(song, clip, 0.05f, 30.0, 20.0);
    expectHandle(spread.fadeIn, 86.0, 31.0, 10.0);
    expectHandle(spread.fadeOut, 96.0, 31.0, 10.0);

    // A clip with no frames or no asset gets default, empty handles.
    AudioClip silent = clip;
    silent.frameCount = 0;
    EXPECT_EQ(audioClipFadeHandles(song, silent, 0.05f, 30.0, 43.0), AudioClipFadeHandles {});
    silent = clip;
    silent.asset.reset();
    EXPECT_EQ(audioClipFadeHandles(song, silent, 0.05f, 30.0, 43.0), AudioClipFadeHandles {});
}

TEST_F(ClipGestureRulesTest, FadesFollowTheDragInClipTimeAndStayInsideTheClip)
{
    clip.fadeInSeconds = 0.25;
    clip.fadeOutSeconds = 0.5;
    // 192 ticks are 0.1 s at 120 BPM.
    EXPECT_NEAR(audioClipFadeAfterDrag(song, clip, true, 480.0, 672.0), 0.35, 1e-9);
    EXPECT_NEAR(audioClipFadeAfterDrag(song, clip, false, 3'000.0, 2'808.0), 0.6, 1e-9);
    EXPECT_EQ(audioClipFadeAfterDrag(song, clip, true, 480.0, -5'000.0), 0.0);
    EXPECT_EQ(audioClipFadeAfterDrag(song, clip, true, 0.0, 100'000.0), 2.0);
    // A drag that starts before the clip counts its time there too.
    EXPECT_NEAR(audioClipSecondsAt(song, clip, 4'032.0), 2.1, 1e-9);
    clip.start = 960;
    // With the clip at 960, tick 768 is 0.1 s before it. Source time clamps that to 0, and half a
    // tick past the start reads 0.5 / 1,920 s.
    EXPECT_NEAR(audioClipSecondsAt(song, clip, 768.0), -0.1, 1e-9);
    EXPECT_NEAR(audioClipSourceSecondsAt(song, clip, 768.0), 0.0, 1e-12);
    EXPECT_NEAR(audioClipSourceSecondsAt(song, clip, 960.5), 0.5 / 1'920.0, 1e-12) << "between whole ticks";
}

TEST_F(ClipGestureRulesTest, AWarpedClipReadsItsSourceThroughItsAnchorsOnlyWhileTheRenderIsCurrent)
{
    AudioClipTempoFollow follow;
    follow.lengthTicks = follow.renderedLengthTicks = 3'840;
    follow.offsetTicks = follow.renderedOffsetTicks = 0;
    // Each anchor pairs a tick with a source frame. Tick 480, halfway to 960 and its frame 36,000,
    // reads frame 18,000; 9,000 clamps to frame 96,000, or 2 s.
    follow.tempoAnchors = { { 0, 0 }, { 960, 36'000 }, { 3'840, 96'000 } };
    clip.tempoFollow = follow;
    ASSERT_TRUE(audioClipFollowsWarpMap(clip));
    EXPECT_NEAR(audioClipSourceSecondsAt(song, clip, 480.0), 18'000.0 / 48'000.0, 1e-12);
    EXPECT_NEAR(audioClipSourceSecondsAt(song, clip, 960.0), 0.75, 1e-12);
    EXPECT_NEAR(audioClipSourceSecondsAt(song, clip, 9'000.0), 2.0, 1e-12) << "clamped to the render";

    // Any of the rendered values out of step, or a single anchor, falls back to the tempo map.
    const auto stale = [&](auto change)
    {
        AudioClip copy = clip;
        change(*copy.tempoFollow, copy);
        return audioClipFollowsWarpMap(copy);
    };
    EXPECT_FALSE(stale([](AudioClipTempoFollow& f, AudioClip&) { f.renderedLengthTicks = 3'000; }));
    EXPECT_FALSE(stale([](AudioClipTempoFollow& f, AudioClip&) { f.renderedOffsetTicks = 10; }));
    EXPECT_FALSE(stale([](AudioClipTempoFollow&, AudioClip& c) { c.reversed = true; }));
    EXPECT_FALSE(stale([](AudioClipTempoFollow& f, AudioClip&) { f.tempoAnchors.resize(1); }));
    // sourceLengthTicks takes no part in deciding whether the warp map applies.
    EXPECT_TRUE(stale([](AudioClipTempoFollow& f, AudioClip&) { f.sourceLengthTicks = 99; }));
}

TEST_F(ClipGestureRulesTest, FractionalTicksAndSecondsAgreeAndStayInsideTheArrangement)
{
    const auto end = static_cast<double>(arrangementEndTick(song));
    // At 1,920 ticks a second, tick 960.25 is 0.5 s plus 0.25 / 1,920 s. Both conversions clamp
    // below zero and past the arrangement end.
    EXPECT_NEAR(song.secondsAtFractionalTick(960.25), 0.5 + 0.25 / 1'920.0, 1e-12);
    EXPECT_EQ(song.secondsAtFractionalTick(-50.0), 0.0);
    EXPECT_EQ(song.secondsAtFractionalTick(end + 500.0), song.secondsAtFractionalTick(end));
    EXPECT_NEAR(song.fractionalTickAtSeconds(0.5 + 0.25 / 1'920.0), 960.25, 1e-6);
    EXPECT_EQ(song.fractionalTickAtSeconds(-1.0), 0.0);
    EXPECT_EQ(song.fractionalTickAtSeconds(1e9), end);
}

TEST(ClipResize, EdgesStayInsideTheClipAndTheArrangement)
{
    // A clip at 960 for 960 ticks on a 240-tick grid, an arrangement ending at 7,680.
    EXPECT_EQ(resizedClipEdge(960, 960, true, 250.0, 240, 7'680), 1'200);
    EXPECT_EQ(resizedClipEdge(960, 960, true, 5'000.0, 240, 7'680), 1'919) << "end − 1";
    EXPECT_EQ(resizedClipEdge(960, 960, true, -5'000.0, 240, 7'680), 0);
    EXPECT_EQ(resizedClipEdge(960, 960, false, -5'000.0, 240, 7'680), 961);
    EXPECT_EQ(resizedClipEdge(960, 960, false, 50'000.0, 240, 7'680), 7'680);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
