/*
 * Checks the pure helpers behind the audio workflow panel by calling them directly: decimal and
 * seconds parsing, the dry preview song built from a source range, and lookup of the source track
 * and clip by id. Each refusal is compared by its exact user-facing text, so a change to a message
 * must be made in both places. Inputs use a 48 kHz rate, which makes frame and tick counts easy to
 * trace by hand.
 */
#include "workspace/workflow/WorkflowPanel.h"

#include "audio/AudioTestSongs.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/model/Song.h"
#include "support/Refusal.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;
using namespace workflow_detail;

// Refusal texts shared by several cases below; all preview range faults collapse to the one
// message.
constexpr const char* notANumber = "Enter a finite number using a decimal point.";
constexpr const char* outsideSource = "Choose seconds inside the source recording.";
constexpr const char* emptyRange = "Choose a nonempty source range.";
constexpr const char* previewOutside = "The preview range is outside its source.";

// Surrounding whitespace is trimmed and a single sign and an exponent are accepted. A comma
// decimal, hex, inf, nan, a doubled sign and an inner space are refused. So is 1e999, because it
// overflows to infinity and is no longer finite.
TEST(WorkflowParseDecimal, ReadsOnlyWholeFiniteDecimalsWithAPoint)
{
    struct Case
    {
        const char* text;
        double value;
        const char* refusal;
    };
    const Case cases[] = {
        { " 1.5 ", 1.5, nullptr },  { "\t-0.25\n", -0.25, nullptr }, { "+2", 2.0, nullptr },
        { "1e3", 1000.0, nullptr }, { "1,5", 0, notANumber },        { "", 0, notANumber },
        { "   ", 0, notANumber },   { "abc", 0, notANumber },        { "1.5x", 0, notANumber },
        { "1e999", 0, notANumber }, { "inf", 0, notANumber },        { "nan", 0, notANumber },
        { "+-1", 0, notANumber },   { "+", 0, notANumber },          { "1 5", 0, notANumber },
        { "0x10", 0, notANumber },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (c.refusal == nullptr)
            EXPECT_DOUBLE_EQ(parseDecimal(juce::String(c.text)), c.value);
        else
            EXPECT_EQ(refusal([&] { (void)parseDecimal(juce::String(c.text)); }), c.refusal);
    }
}

// All cases use 48000 frames per second over a 48000-frame source. For example, 1.00001 s is
// 48000.48 frames and rounds to 48000, the end, while 1.0000105 s is 48000.504 and rounds past it.
// Likewise 0.0000104 s is 0.4992 frames, which rounds to 0 and is refused only when a nonempty
// range is required.
TEST(WorkflowParseSourceFrames, RoundsClampsAndRefusesOutsideTheSource)
{
    struct Case
    {
        const char* text;
        bool nonEmpty;
        std::int64_t frames;
        const char* refusal;
    };
    const Case cases[] = {
        { "1.00001", true, 48'000, nullptr }, // within half a frame of the end: the end
        { "1", true, 48'000, nullptr },
        { "0.5", false, 24'000, nullptr },
        { "0", false, 0, nullptr },
        { "0.0000104", true, 0, emptyRange }, // rounds to no frame at all
        { "0", true, 0, emptyRange },
        { "1.1", true, 0, outsideSource },
        { "-0.1", false, 0, outsideSource },
        { "1.0000105", false, 0, outsideSource }, // more than half a frame past the end
        { "one", false, 0, notANumber },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (c.refusal == nullptr)
            EXPECT_EQ(parseSourceFrames(juce::String(c.text), 48'000.0, 48'000, c.nonEmpty), c.frames);
        else
            EXPECT_EQ(
                refusal([&] { (void)parseSourceFrames(juce::String(c.text), 48'000.0, 48'000, c.nonEmpty); }),
                c.refusal);
    }
    // Halves round away from zero: 0.5 frame at 2 frames per second.
    EXPECT_EQ(parseSourceFrames(juce::String("0.25"), 2.0, 10, false), 1);
}

// The end tick is the range length rounded up at 960 ticks per beat. 96000 frames are 2 s, 4 beats
// and 3840 ticks, which is one bar. One more frame gives 3840.04 ticks, so 3841 ticks and a second
// bar. 196000 frames give about 7840 ticks, which needs 3 bars.
TEST(WorkflowPreviewSong, PlaysTheDryRangeAtUnitGainOnAFixedTempo)
{
    // 200000 stereo frames at 48 kHz, so the last valid start frame is 199999.
    const auto asset = tests::floatAsset("dry", 200'000, 2, 48'000);
    struct Case
    {
        std::uint64_t start;
        std::uint64_t frames;
        std::int64_t endTick;
        std::int32_t bars;
    };
    const Case cases[] = {
        { 0, 1, 1, 1 },            // the shortest range still has a tick
        { 0, 96'000, 3'840, 1 },   // two seconds: one bar exactly
        { 100, 96'001, 3'841, 2 }, // a frame more rounds up a tick and a bar
        { 199'999, 1, 1, 1 },      // the last frame
        { 4'000, 196'000, 7'840, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        // The reverse flag is set only for the single-frame cases, and the clip must carry that
        // flag through unchanged.
        const Song song = buildPreviewSong(asset, c.start, c.frames, c.frames == 1);
        EXPECT_EQ(song.title, "Audio editor preview");
        EXPECT_EQ(song.settings.tempo, 120.0);
        EXPECT_EQ(song.tempoMode, TempoMode::fixed);
        ASSERT_EQ(song.tempos.size(), 1u);
        EXPECT_EQ(song.tempos[0].tick, 0);
        EXPECT_EQ(song.tempos[0].bpm, 120.0);
        EXPECT_EQ(song.tempos[0].curve, TempoCurve::step);
        EXPECT_FALSE(song.tempos[0].hasRamp);
        EXPECT_EQ(song.explicitEndTick, c.endTick);
        EXPECT_EQ(song.arrangementBars, c.bars);
        ASSERT_EQ(song.tracks.size(), 1u);
        const auto& track = song.tracks[0];
        EXPECT_EQ(track.name, "Dry source preview");
        EXPECT_EQ(track.gain, 1.0f);
        ASSERT_EQ(track.audioClips.size(), 1u);
        const auto& clip = track.audioClips[0];
        EXPECT_EQ(clip.asset, asset);
        EXPECT_EQ(clip.start, 0);
        EXPECT_EQ(clip.sourceStartFrame, c.start);
        EXPECT_EQ(clip.frameCount, c.frames);
        EXPECT_EQ(clip.gain, 1.0f);
        EXPECT_EQ(clip.reversed, c.frames == 1);
    }
}

// A null asset, zero frames, a start at the end, a range one frame too long and a zero sample rate
// all get the same refusal. The whole 1000-frame range is not refused, which the helper reports as
// "accepted".
TEST(WorkflowPreviewSong, RefusesRangesOutsideTheSource)
{
    const auto asset = tests::floatAsset("dry", 1'000);
    auto silentRate = tests::floatAsset("no rate", 1'000);
    silentRate->sampleRate = 0;
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(nullptr, 0, 1, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(asset, 0, 0, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(asset, 1'000, 1, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(asset, 999, 2, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(asset, 1, 1'000, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(silentRate, 0, 1, false); }), previewOutside);
    EXPECT_EQ(refusal([&] { (void)buildPreviewSong(asset, 0, 1'000, false); }), "accepted");
}

// Matching is exact: a trailing space misses the track. Asking for a clip on the MIDI track is
// refused as the wrong kind of track before any clip is searched for.
TEST(WorkflowSourceLookup, FindsTheTrackAndAudioClipByExactId)
{
    Song song;
    song.arrangementBars = 4;
    // The default tracks are cleared so the MIDI track sits at index 0 and the added audio track's
    // index is known.
    song.tracks.clear();
    song.tracks.emplace_back();
    song.tracks.back().id = "midi";
    const int audio = addAudioTrack(song, "Vocal");
    const auto clipId = addAudioClip(song, audio, tests::floatAsset("take", 4'800), 0, 0, 0);
    const auto& audioTrackId = song.tracks[static_cast<std::size_t>(audio)].id;

    EXPECT_EQ(findSourceTrackIndex(song, audioTrackId), audio);
    EXPECT_EQ(findSourceAudioClip(song, audioTrackId, clipId).id, clipId);
    EXPECT_EQ(refusal([&] { (void)findSourceTrackIndex(song, audioTrackId + " "); }),
              "The source track no longer exists.");
    EXPECT_EQ(refusal([&] { (void)findSourceAudioClip(song, "midi", clipId); }), "Choose an audio track.");
    EXPECT_EQ(refusal([&] { (void)findSourceAudioClip(song, audioTrackId, clipId + "x"); }),
              "The source audio clip no longer exists.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
