/*
 * Tests adding audio tracks and clips. New tracks get a default name, unity gain, centred pan and
 * a unique id. New clips take their name from the asset and by default play from the trim start to
 * the source's end. Every refused add must leave the song equal to its earlier copy.
 */
#include "audio/clips/AudioTrackEdits.h"

#include "audio/AudioTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioTrackEdits, AddsAnAudioTrackAtUnityGain)
{
    Song song;
    song.arrangementBars = 8;
    // The return value is the new track's index; an empty name becomes "Audio".
    EXPECT_EQ(addAudioTrack(song, ""), 0);
    EXPECT_EQ(addAudioTrack(song, "Vocals"), 1);
    ASSERT_EQ(song.tracks.size(), 2u);
    const auto& track = song.tracks[0];
    EXPECT_EQ(track.name, "Audio");
    EXPECT_EQ(song.tracks[1].name, "Vocals");
    EXPECT_EQ(track.trackKind, 1);
    EXPECT_EQ(track.gain, 1.0f);
    EXPECT_EQ(track.pan, 0.0f);
    EXPECT_TRUE(std::regex_match(track.id, std::regex("^audio-track-[0-9a-f]{32}$")));
    EXPECT_NE(track.id, song.tracks[1].id);
}

TEST(AudioTrackEdits, RefusedTracksLeaveTheSongUnchanged)
{
    Song song;
    // 128 default tracks already fill the limit.
    song.tracks.resize(128);
    const auto before = song;
    EXPECT_EQ(refusal([&] { addAudioTrack(song, "x"); }), "The project has reached the 128-track limit.");
    EXPECT_EQ(song, before);

    // Going back to one track means the count no longer refuses, so the bad name is what fails.
    song.tracks.resize(1);
    const auto smaller = song;
    EXPECT_EQ(refusal([&] { addAudioTrack(song, "bad\xFF"); }), "Audio names/IDs must contain valid UTF-8.");
    EXPECT_EQ(song, smaller);
}

TEST(AudioTrackEdits, AddsAClipThatPlaysToTheEndOfTheSourceByDefault)
{
    auto song = songWithAudioTrack();
    const auto asset = floatAsset("source", 48'000);
    // The clip starts at 1,920 ticks and reads source frames from 12,000. The last argument 0
    // keeps it running to the end: 48,000 − 12,000 = 36,000 frames.
    const auto id = addAudioClip(song, 0, asset, 1'920, 12'000, 0);
    EXPECT_TRUE(std::regex_match(id, std::regex("^clip-[0-9a-f]{32}$")));
    ASSERT_EQ(song.tracks[0].audioClips.size(), 1u);
    const auto& clip = song.tracks[0].audioClips[0];
    EXPECT_EQ(clip.id, id);
    EXPECT_EQ(clip.name, "source name");
    EXPECT_EQ(clip.start, 1'920);
    EXPECT_EQ(clip.sourceStartFrame, 12'000u);
    EXPECT_EQ(clip.frameCount, 36'000u);
    EXPECT_EQ(clip.gain, 1.0f);
    EXPECT_EQ(clip.asset, asset);
}

TEST(AudioTrackEdits, RefusedClipsLeaveTheSongUnchanged)
{
    auto song = songWithAudioTrack();
    Track midi;
    midi.id = "midi";
    song.tracks.push_back(midi);
    const auto asset = floatAsset("source", 48'000);
    const auto before = song;

    struct Case
    {
        const char* name;
        std::function<std::string()> add;
        const char* message;
    };
    // A trim start of 48,000 equals the frame count and so lies outside; a trim of 1 and 48,000
    // covers more frames than exist. An eight-bar song ends at 30,720 ticks, so a one-second clip
    // (1,920 ticks) at 30,000 runs past it.
    const Case cases[] = {
        { "no source", [&] { return addAudioClip(song, 0, nullptr, 0, 0, 0); },
          "Choose an audio source first." },
        { "bad source", [&] { return addAudioClip(song, 0, floatAsset("", 10), 0, 0, 0); },
          "An audio asset must have an ID." },
        { "trim start", [&] { return addAudioClip(song, 0, asset, 0, 48'000, 0); },
          "Audio trim starts outside the source." },
        { "trim end", [&] { return addAudioClip(song, 0, asset, 0, 1, 48'000); },
          "Audio clip trim is outside its source frames." },
        { "no track", [&] { return addAudioClip(song, 5, asset, 0, 0, 0); },
          "Select an existing audio track." },
        { "MIDI track", [&] { return addAudioClip(song, 1, asset, 0, 0, 0); },
          "Choose an audio track for audio clips." },
        { "past the end", [&] { return addAudioClip(song, 0, asset, 30'000, 0, 0); },
          "Audio clip extends past the arrangement. Trim it or extend the arrangement." },
    };
    for (const auto& c : cases)
    {
        // Each refusal is also checked to leave the song unchanged.
        EXPECT_EQ(refusal(c.add), c.message) << c.name;
        EXPECT_EQ(song, before) << c.name;
    }

    song.tracks[0].locked = true;
    EXPECT_EQ(refusal([&] { addAudioClip(song, 0, asset, 0, 0, 0); }),
              "Unlock the audio track and clip before editing.");
    song.tracks[0].locked = false;

    // A locked second bar (2 s to 4 s): one second of audio may end where it starts, or start
    // where it ends.
    song.sections = { sectionOfBars(1, 1) };
    // Accepted adds do change the song, which is why they come after the unchanged-song checks.
    EXPECT_EQ(refusal([&] { addAudioClip(song, 0, asset, 1'920, 0, 0); }), "accepted");
    EXPECT_EQ(refusal([&] { addAudioClip(song, 0, asset, 1'921, 0, 0); }),
              "The audio clip overlaps a locked section.");
    EXPECT_EQ(refusal([&] { addAudioClip(song, 0, asset, 7'679, 0, 0); }),
              "The audio clip overlaps a locked section.");
    // 7,680 is where bar 1 ends, so this clip only touches the locked section.
    EXPECT_EQ(refusal([&] { addAudioClip(song, 0, asset, 7'680, 0, 0); }), "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
