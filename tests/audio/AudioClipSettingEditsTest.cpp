/*
 * Exercises the clip-setting edits (reverse toggle, fades, fade curves, gain, lock) on a one-clip
 * song built by the helpers below. It checks three things: each edit sets its field, an edit that
 * changes nothing leaves the clip storage in place, and each refused edit leaves the song equal to
 * its copy. Refusals are read through refusal() and compared with the exact message text.
 */
#include "audio/clips/AudioClipSettingEdits.h"

#include "audio/AudioTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// One second of audio at tick 1,920 (120 BPM, 48 kHz) on the first of two audio tracks.
Song songWithSecond()
{
    auto song = songWithAudioTrack();
    // 48,000 frames at 48 kHz make the clip one second long, which is the limit the fade refusals
    // below are measured against.
    song.tracks[0].audioClips.push_back(clipOf("a", floatAsset("s", 48'000), 1'920));
    return song;
}

const AudioClip& clip(const Song& song)
{
    return song.tracks[0].audioClips.front();
}

// A song the rules refuse for a reason that has nothing to do with the edited clip.
Song invalidSong()
{
    auto song = songWithSecond();
    // Tick 40,000 lies past the 30,720-tick (16 s at 120 BPM) arrangement, so whole-song checks
    // refuse, while the edited clip "a" itself stays valid.
    song.tracks[0].audioClips.push_back(clipOf("far", floatAsset("t", 10), 40'000));
    return song;
}

TEST(AudioClipSettingEdits, ChangesTheSetting)
{
    auto song = songWithSecond();
    // Toggling twice must restore the flag, which shows the edit flips the value rather than
    // setting it to true.
    toggleAudioClipReverse(song, 0, "a");
    EXPECT_TRUE(clip(song).reversed);
    toggleAudioClipReverse(song, 0, "a");
    EXPECT_FALSE(clip(song).reversed);

    setAudioClipFades(song, 0, "a", 0.25, 0.5);
    EXPECT_DOUBLE_EQ(clip(song).fadeInSeconds, 0.25);
    EXPECT_DOUBLE_EQ(clip(song).fadeOutSeconds, 0.5);
    setAudioClipFadeCurves(song, 0, "a", 1, 3);
    EXPECT_EQ(clip(song).fadeInCurve, 1);
    EXPECT_EQ(clip(song).fadeOutCurve, 3);
    setAudioClipGain(song, 0, "a", 2.0f);
    EXPECT_EQ(clip(song).gain, 2.0f);

    setAudioClipLocked(song, 0, "a", true);
    EXPECT_TRUE(clip(song).locked);
    // Its own lock never blocks unlocking; a locked section under it still does.
    song.sections.push_back(sectionOfBars(0, 1));
    EXPECT_EQ(refusal([&] { setAudioClipLocked(song, 0, "a", false); }),
              "The audio clip overlaps a locked section.");
    // Clearing the sections is what lets the same unlock go through on the next line.
    song.sections.clear();
    setAudioClipLocked(song, 0, "a", false);
    EXPECT_FALSE(clip(song).locked);
}

TEST(AudioClipSettingEdits, UnchangedSettingsCommitNothing)
{
    struct Case
    {
        const char* name;
        void (*edit)(Song&);
    };
    // Each case writes the value a fresh clip already holds (gain 1, no fades, curve 0, unlocked),
    // so none of them changes anything.
    const Case cases[] = {
        { "gain", [](Song& s) { setAudioClipGain(s, 0, "a", 1.0f); } },
        { "fades", [](Song& s) { setAudioClipFades(s, 0, "a", 0.0, 0.0); } },
        { "curves", [](Song& s) { setAudioClipFadeCurves(s, 0, "a", 0, 0); } },
        { "lock", [](Song& s) { setAudioClipLocked(s, 0, "a", false); } },
    };
    for (const auto& c : cases)
    {
        auto song = songWithSecond();
        const auto* storage = song.tracks[0].audioClips.data();
        c.edit(song);
        // A committed edit is expected to replace the clip vector's storage, so an unchanged
        // data() pointer is the sign that nothing was committed.
        EXPECT_EQ(song.tracks[0].audioClips.data(), storage) << c.name;
    }

    // Unchanged fades do not even look at the rest of the song.
    auto invalid = invalidSong();
    const auto* storage = invalid.tracks[0].audioClips.data();
    // Compare with the "gain on an invalid song" case below: an unchanged gain on this same song
    // is still refused, so gain checks the song before comparing values, while fades compare
    // first.
    setAudioClipFades(invalid, 0, "a", 0.0, 0.0);
    EXPECT_EQ(invalid.tracks[0].audioClips.data(), storage);
}

TEST(AudioClipSettingEdits, RefusalsLeaveTheSongUnchanged)
{
    struct Case
    {
        const char* name;
        Song song;
        void (*edit)(Song&);
        const char* message;
    };
    // Fades that are too long and fades that are NaN share this one message.
    const auto fadeFit = "Each audio fade must fit the clip duration. Shorten the fades before trimming.";
    auto lockedTrack = songWithSecond();
    // Both the track and the clip are locked, so the unlock case shows the track lock still
    // refuses even when the clip lock is what is being removed.
    lockedTrack.tracks[0].locked = true;
    lockedTrack.tracks[0].audioClips[0].locked = true;
    // Gain 2.0 is accepted in the first test, so the range includes 2; both 2.5 and NaN fall
    // outside it.
    const Case cases[] = {
        { "gain on an invalid song", invalidSong(), [](Song& s) { setAudioClipGain(s, 0, "a", 1.0f); },
          "Audio clip must start inside the arrangement." },
        { "gain above 2", songWithSecond(), [](Song& s) { setAudioClipGain(s, 0, "a", 2.5f); },
          "Audio clip gain must be between0 and2." },
        { "gain not a number", songWithSecond(), [](Song& s) { setAudioClipGain(s, 0, "a", std::nanf("")); },
          "Audio clip gain must be between0 and2." },
        { "fade longer than the clip", songWithSecond(),
          [](Song& s) { setAudioClipFades(s, 0, "a", 1.5, 0.0); }, fadeFit },
        { "fade not a number", songWithSecond(),
          [](Song& s) { setAudioClipFades(s, 0, "a", std::nan(""), 0.0); }, fadeFit },
        { "unknown curve", songWithSecond(), [](Song& s) { setAudioClipFadeCurves(s, 0, "a", 4, 0); },
          "Unknown audio fade curve." },
        { "unlock on a locked track", lockedTrack, [](Song& s) { setAudioClipLocked(s, 0, "a", false); },
          "Unlock the audio track and clip before editing." },
        { "reverse on a locked track", lockedTrack, [](Song& s) { toggleAudioClipReverse(s, 0, "a"); },
          "Unlock the audio track and clip before editing." },
    };
    for (const auto& c : cases)
    {
        // Each case edits a copy so the next line can compare it with the untouched original.
        auto song = c.song;
        EXPECT_EQ(refusal([&] { c.edit(song); }), c.message) << c.name;
        EXPECT_EQ(song, c.song) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
