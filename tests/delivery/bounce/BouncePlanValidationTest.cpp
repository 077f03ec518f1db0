/*
 * Checks MidiBouncePlan::validate, expecting each refusal's exact text, or "accepted" for a plan
 * that passes. The first test changes a valid whole-song plan one rule at a time. Others cover the
 * two-hours-plus-ten-seconds frame limit and the exact-edge rule: an exact end may pass the song
 * end only on the end of a clip that fits the song, on one of the stem's tracks. Whenever a plan's
 * seconds change, computeBounceFrames refreshes its frames, so the frame snapshot matches what the
 * planner would produce.
 */
#include "delivery/bounce/BouncePlan.h"

#include "audio/AudioTestSongs.h"
#include "delivery/bounce/BouncePlanFixtures.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::bounceTestSong;
using tests::computeBounceFrames;
using tests::failure;
using tests::wholeSongPlan;

TEST(BouncePlanValidation, RefusesEachBrokenRuleWithItsText)
{
    const Song song = bounceTestSong(); // 8 seconds
    const std::string formatText = "Choose WAV, AIFF or MP3 audio export.";
    const std::string encodingText = "Choose a supported audio encoding.";
    const std::string aiffText = "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom.";
    const std::string mp3Text = "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps.";
    const std::string stemsText = "Choose existing tracks or MIDI regions to bounce.";
    const std::string rateText = "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.";
    const std::string tailText = "Bounce tail must be between 0 and 10 seconds.";
    const std::string rangeText = "Choose a nonempty bounce range inside the song.";
    const std::string edgesText = "Choose exact audio edges inside the song.";
    const std::string snapshotText = "The bounce timing snapshot has changed.";
    const std::string lengthText = "This bounce exceeds two hours plus ten seconds of effect tails.";

    const struct
    {
        const char* what;
        std::function<void(MidiBouncePlan&)> change;
        std::string expected;
    } cases[] = {
        { "valid", [](MidiBouncePlan&) {}, "accepted" },
        { "float WAV", [](MidiBouncePlan& p) { p.encoding = WavEncoding::float32; }, "accepted" },
        { "MP3 48 kHz 128 kbps",
          [](MidiBouncePlan& p)
          {
              // Going by the format texts, 2 is MP3; 48 kHz at 128 kbps lies inside the MP3 rule.
              p.fileFormat = 2;
              p.mp3BitrateKbps = 128;
          },
          "accepted" },
        { "format 3", [](MidiBouncePlan& p) { p.fileFormat = 3; }, formatText },
        { "16-bit WAV", [](MidiBouncePlan& p) { p.encoding = WavEncoding::pcm16; }, encodingText },
        { "16-bit AIFF",
          [](MidiBouncePlan& p)
          {
              p.fileFormat = 1;
              p.encoding = WavEncoding::pcm16;
          },
          encodingText },
        { "16-bit MP3",
          [](MidiBouncePlan& p)
          {
              p.fileFormat = 2;
              p.encoding = WavEncoding::pcm16;
          },
          encodingText },
        { "float AIFF",
          [](MidiBouncePlan& p)
          {
              // Format 1, AIFF, with float encoding gets its own text that points to WAV.
              p.fileFormat = 1;
              p.encoding = WavEncoding::float32;
          },
          aiffText },
        { "MP3 96 kHz",
          [](MidiBouncePlan& p)
          {
              p.fileFormat = 2;
              p.sampleRate = 96000.0;
          },
          mp3Text },
        { "MP3 160 kbps",
          [](MidiBouncePlan& p)
          {
              p.fileFormat = 2;
              p.mp3BitrateKbps = 160;
          },
          mp3Text },
        { "no song", [](MidiBouncePlan& p) { p.song = nullptr; }, stemsText },
        { "no stems", [](MidiBouncePlan& p) { p.stems.clear(); }, stemsText },
        { "65 stems", [](MidiBouncePlan& p) { p.stems.resize(65, p.stems.front()); }, stemsText },
        { "64 stems", [](MidiBouncePlan& p) { p.stems.resize(64, p.stems.front()); }, "accepted" },
        { "fractional rate", [](MidiBouncePlan& p) { p.sampleRate = 44100.5; }, rateText },
        { "rate 7,999", [](MidiBouncePlan& p) { p.sampleRate = 7999.0; }, rateText },
        { "rate 192,001", [](MidiBouncePlan& p) { p.sampleRate = 192001.0; }, rateText },
        { "negative tail", [](MidiBouncePlan& p) { p.tailSeconds = -0.1; }, tailText },
        { "tail 10.5", [](MidiBouncePlan& p) { p.tailSeconds = 10.5; }, tailText },
        { "NaN tail", [](MidiBouncePlan& p) { p.tailSeconds = std::nan(""); }, tailText },
        { "empty range", [](MidiBouncePlan& p) { p.endTick = p.startTick; }, rangeText },
        { "negative start", [](MidiBouncePlan& p) { p.startTick = -1; }, rangeText },
        { "end past the song", [](MidiBouncePlan& p) { p.endTick += 1; }, rangeText },
        { "start at the song end", [](MidiBouncePlan& p) { p.startSeconds = 8.0; }, edgesText },
        { "end before start", [](MidiBouncePlan& p) { p.endSeconds = 0.0; }, edgesText },
        { "end a frame past the song", [](MidiBouncePlan& p) { p.endSeconds = 8.001; }, edgesText },
        { "infinite end", [](MidiBouncePlan& p) { p.endSeconds = std::numeric_limits<double>::infinity(); },
          edgesText },
        { "rate changed after planning", [](MidiBouncePlan& p) { p.sampleRate = 44100.0; }, snapshotText },
        { "tail changed after planning", [](MidiBouncePlan& p) { p.tailSeconds = 1.0; }, snapshotText },
        { "start frame off by one", [](MidiBouncePlan& p) { p.startFrame += 1; }, snapshotText },
        { "total off by one", [](MidiBouncePlan& p) { p.totalFrames += 1; }, lengthText },
        { "exact flag without exact frames",
          [](MidiBouncePlan& p)
          {
              // Set by hand, yet consistent: the end rounds to frame 384,000, and the exact length
              // of 335,999.7 frames rounds to the 336,000 given here.
              p.startSeconds = 1.0;
              p.startFrame = 48000;
              p.exactSeconds = true;
              p.endSeconds = 8.0 - 0.3 / 48000.0; // rounds to the same end frame, but not the same length
              p.endFrame = 384000;
              p.totalFrames = p.endFrame - p.startFrame;
          },
          "accepted" },
    };
    // A fresh plan for each case, so no change leaks into the next one.
    for (const auto& each : cases)
    {
        MidiBouncePlan plan = wholeSongPlan(song, "midi");
        each.change(plan);
        EXPECT_EQ(failure([&] { plan.validate(); }), each.expected) << each.what;
    }
}

TEST(BouncePlanValidation, RefusesMoreThanTwoHoursPlusTenSecondsOfFrames)
{
    // 3,610 bars at 120 BPM last 7,220 seconds: only the planner refuses such a song, so the
    // plan's own frame limit has to hold.
    const Song song = bounceTestSong(3610);
    // At 8 kHz, the 7,220 seconds come to 57,760,000 frames, past the limit of 7,210 seconds,
    // which is 57,680,000 frames.
    MidiBouncePlan plan = wholeSongPlan(song, "midi", 8000.0);
    EXPECT_EQ(failure([&] { plan.validate(); }),
              "This bounce exceeds two hours plus ten seconds of effect tails.");

    // At 1,920 ticks a second, tick 13,843,200 is exactly 7,210 seconds, so the length sits right
    // at the limit.
    plan.endTick = 7210 * 1920;
    plan.endSeconds = 7210.0;
    computeBounceFrames(plan);
    EXPECT_EQ(failure([&] { plan.validate(); }), "accepted");
}

// An audio clip on the "audio" track that starts one tick into the song and, at 44.1 kHz, ends
// 0.022 ms after the song end: the last frame that still starts inside the song.
class ExactEdgeTest : public ::testing::Test
{
protected:
    ExactEdgeTest()
    {
        auto asset = tests::pcm16Asset("edge", 2 * clipFrames, 2, 44100);
        song.tracks[1].audioClips.push_back(tests::clipOf("clip", asset, 1, clipFrames));
    }

    MidiBouncePlan exactPlan(double rate, double endSeconds) const
    {
        MidiBouncePlan plan = wholeSongPlan(song, "audio", rate);
        plan.exactSeconds = true;
        plan.endSeconds = endSeconds;
        computeBounceFrames(plan);
        return plan;
    }

    // After the one-tick start, 8 − 1/1920 seconds of the song remain. At 44,100 Hz that is
    // 352,777.03 frames, rounded up so that the clip just passes the song end.
    static constexpr std::uint64_t clipFrames = 352778; // ceil((8 − 1/1920) × 44,100)
    Song song = tests::bounceTestSong();
    // One tick plus 352,778 / 44,100 seconds is about 8.000022 seconds.
    double clipEnd = 1.0 / 1920.0 + static_cast<double>(clipFrames) / 44100.0;
};

TEST_F(ExactEdgeTest, AcceptsAnEndJustPastTheSongOnlyAtAClipEndInExactMode)
{
    ASSERT_GT(clipEnd, 8.0);
    ASSERT_LT(clipEnd, 8.000125);

    // At 48 kHz, 8.000022 s is 384,001.05 frames, which rounds to 384,001, one frame past the song
    // end.
    EXPECT_EQ(failure([&] { exactPlan(48000.0, clipEnd).validate(); }), "accepted");

    MidiBouncePlan notExact = exactPlan(48000.0, clipEnd);
    notExact.exactSeconds = false;
    computeBounceFrames(notExact);
    EXPECT_EQ(failure([&] { notExact.validate(); }), "Choose exact audio edges inside the song.");

    // One microsecond later, the end is no longer a clip end.
    EXPECT_EQ(failure([&] { exactPlan(48000.0, clipEnd + 1e-6).validate(); }),
              "The requested endpoint is not a retained source-audio edge inside the song.");

    // At 192 kHz the end lands four output frames past the song end.
    EXPECT_EQ(
        failure([&] { exactPlan(192000.0, clipEnd).validate(); }),
        "This exact source edge exceeds the output sample rounding range. Choose the song range or use the "
        "source sample rate.");
}

TEST_F(ExactEdgeTest, OnlyClipsOfTheStemsTracksThatFitTheSongCount)
{
    MidiBouncePlan otherTrack = exactPlan(48000.0, clipEnd);
    // The clip sits on the "audio" track, so a stem that holds only "midi" has no edge at this
    // time.
    otherTrack.stems.front().trackIds = { "midi" };
    EXPECT_EQ(failure([&] { otherTrack.validate(); }),
              "The requested endpoint is not a retained source-audio edge inside the song.");

    // One source frame longer, the clip no longer fits the song and its end does not count.
    EXPECT_EQ(failure([&] { exactPlan(8000.0, clipEnd).validate(); }), "accepted");
    Song longer = song;
    // The clip's last frame now starts at the old clip end of 8.000022 s, which is past the song
    // end.
    longer.tracks[1].audioClips.front().frameCount = clipFrames + 1;
    MidiBouncePlan plan = wholeSongPlan(longer, "audio", 8000.0);
    plan.exactSeconds = true;
    // This end is frame 64,000.36, which rounds to 64,000, so only the clip-edge rule can refuse
    // it.
    plan.endSeconds = clipEnd + 1.0 / 44100.0;
    computeBounceFrames(plan);
    EXPECT_EQ(failure([&] { plan.validate(); }),
              "The requested endpoint is not a retained source-audio edge inside the song.");

    // A clip anchored to absolute time counts from its anchor.
    Song anchored = song;
    // 1/1920 seconds is tick 1 at this tempo, so the anchored clip ends at the same time.
    anchored.tracks[1].audioClips.front().audioTiming = 1.0 / 1920.0;
    MidiBouncePlan anchoredPlan = wholeSongPlan(anchored, "audio");
    anchoredPlan.exactSeconds = true;
    anchoredPlan.endSeconds = clipEnd;
    computeBounceFrames(anchoredPlan);
    EXPECT_EQ(failure([&] { anchoredPlan.validate(); }), "accepted");
}

TEST(BouncePlanValidation, RefusesAStemTrackThatNoLongerExistsWhenCheckingAnExactEdge)
{
    const Song song = bounceTestSong();
    MidiBouncePlan plan = wholeSongPlan(song, "gone");
    // Inside the song the stem's track is never looked up, so a missing id still passes.
    EXPECT_EQ(failure([&] { plan.validate(); }), "accepted"); // inside the song, no clip needed
    plan.exactSeconds = true;
    plan.endSeconds = 8.00001;
    computeBounceFrames(plan);
    // Past the song, the edge check needs the track's clips, so the missing track is refused.
    EXPECT_EQ(failure([&] { plan.validate(); }), "A selected bounce track no longer exists.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
