/*
 * Tests addBouncedStemToSong, which appends a rendered stem to the song as a new audio track. The
 * first test checks the new track's settings and clip layout. The second checks how a start that
 * falls between ticks is anchored in seconds. The third checks that every refusal leaves the song
 * unchanged. The plans and constant stems come from the shared fixtures.
 */
#include "delivery/audio/ProjectBounceStem.h"

#include "audio/clips/AudioAssetMakers.h"
#include "delivery/audio/AudioDeliveryFixtures.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

class ProjectBounceStemTest : public ::testing::Test
{
protected:
    tests::SongRulesScope rules;
};

TEST_F(ProjectBounceStemTest, AddsOneUnmutedTrackWithTheStemAtTheStartAndPlusThreeDecibels)
{
    const Song source = tests::bounceTestSong();
    const MidiBouncePlan plan = tests::wholeSongPlan(source, "midi", 48000.0);
    // Runs once plain and once with the first track soloed. The new track copies that solo state,
    // and the muted second track must stay muted both times.
    for (const bool soloed : { false, true })
    {
        Song song = source;
        song.tracks[0].solo = soloed;
        song.tracks[1].mute = true;
        // The bounce test song holds two tracks, so the appended stem lands at index 2.
        const int index = addBouncedStemToSong(song, plan, 0, tests::constantStem(plan, 0));
        ASSERT_EQ(index, 2);
        ASSERT_EQ(song.tracks.size(), 3U);
        const Track& added = song.tracks[2];
        EXPECT_EQ(added.name, "Stem bounce");
        EXPECT_EQ(added.solo, soloed) << "soloed only so that it is heard beside a soloed track";
        EXPECT_FALSE(added.mute);
        EXPECT_EQ(added.gain, 1.0f);
        EXPECT_EQ(added.pan, 0.0f);
        ASSERT_EQ(added.audioClips.size(), 1U);
        const AudioClip& clip = added.audioClips[0];
        // This gain is √2, which the test's name calls plus three decibels.
        EXPECT_EQ(clip.gain, 1.4142135f);
        EXPECT_EQ(clip.start, 0);
        EXPECT_FALSE(clip.audioTiming.has_value());
        ASSERT_TRUE(clip.asset);
        EXPECT_EQ(clip.asset->frameCount(), plan.totalFrames);
        EXPECT_EQ(clip.asset->sampleRate, 48000U);
        // Index 1 is the first right-channel sample.
        EXPECT_EQ(clip.asset->floatSamples.at(1), -0.025f) << "interleaved left, right";
        EXPECT_TRUE(song.tracks[1].mute) << "the source tracks stay as they were";
    }
}

TEST_F(ProjectBounceStemTest, AnExactStartBetweenTicksAnchorsTheClipInSeconds)
{
    const Song source = tests::bounceTestSong();
    // The offsets 0, 1e-13 and 1e-6 lie on either side of the 1e-12 tolerance used below. Only the
    // 1e-6 start sits far enough from tick 1,920, which is one second at 120 BPM, to need
    // audioTiming.
    for (const double offset : { 0.0, 1e-13, 1e-6 })
    {
        MidiBouncePlan plan = tests::wholeSongPlan(source, "midi", 48000.0);
        plan.startTick = 1920;
        plan.startSeconds = 1.0 + offset;
        plan.exactSeconds = true;
        plan.endSeconds = 4.0;
        tests::computeBounceFrames(plan);
        Song song = source;
        (void)addBouncedStemToSong(song, plan, 0, tests::constantStem(plan, 0));
        const AudioClip& clip = song.tracks.back().audioClips[0];
        EXPECT_EQ(clip.start, 1920) << offset;
        EXPECT_EQ(clip.audioTiming.has_value(), offset > 1e-12) << offset;
        // With value_or(1.0), the unanchored cases compare 1.0 with 1.0, so this line checks the
        // seconds only when an anchor is set.
        EXPECT_EQ(clip.audioTiming.value_or(1.0), 1.0 + (offset > 1e-12 ? offset : 0.0));
    }
}

TEST_F(ProjectBounceStemTest, ARefusalLeavesTheSongAsItWas)
{
    const Song source = tests::bounceTestSong();
    const MidiBouncePlan plan = tests::wholeSongPlan(source, "midi", 48000.0);
    MidiBounceResult renamed = tests::constantStem(plan, 0);
    renamed.name = "Other";
    MidiBounceResult wrongRate = tests::constantStem(plan, 0);
    wrongRate.audio.sampleRate = 44100.0;
    MidiBounceResult nonfinite = tests::constantStem(plan, 0);
    nonfinite.audio.left[5] = std::numeric_limits<float>::quiet_NaN();

    // A 16-bit asset with the right rate and length is still refused, and its text names rate or
    // length.
    MidiBounceResult pcm16 = tests::constantStem(plan, 0);
    pcm16.audio = {};
    pcm16.asset = makeAudioAssetFromPcm16("Stem bounce", 48000, 2,
                                          std::vector<std::int16_t>(2 * plan.totalFrames, 1000));

    Song song = source;
    EXPECT_EQ(failure([&] { (void)addBouncedStemToSong(song, plan, 0, pcm16); }),
              "The disk bounce has a different sample rate or length.")
        << "a bounce keeps float headroom";
    EXPECT_EQ(failure([&] { (void)addBouncedStemToSong(song, plan, 0, renamed); }),
              "The rendered bounce does not match this selection.");
    EXPECT_EQ(failure([&] { (void)addBouncedStemToSong(song, plan, 0, wrongRate); }),
              "The rendered bounce has a different sample rate or length.");
    EXPECT_EQ(failure([&] { (void)addBouncedStemToSong(song, plan, 0, nonfinite); }),
              "Bounce audio contains a nonfinite sample.");
    // The 62 extra tracks bring the song to 64, so one more stem would pass the limit.
    for (int i = 0; i < 62; ++i)
    {
        Track extra;
        extra.id = "extra-" + std::to_string(i);
        song.tracks.push_back(extra);
    }
    const Song full = song;
    EXPECT_EQ(failure([&] { (void)addBouncedStemToSong(song, plan, 0, tests::constantStem(plan, 0)); }),
              "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");
    // The refused call must leave the 64-track song exactly as it was copied.
    EXPECT_EQ(song, full);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
