/*
 * Tests the lookup and guard helpers that audio clip edits run first. They find an audio track by
 * index and a clip by id, refuse edits blocked by track, clip or locked-section locks, raise a
 * refusal from a condition and create unique ids. Each check goes through refusal, which yields
 * the thrown text, or "accepted" when nothing is thrown.
 */
#include "audio/clips/AudioEditFrame.h"

#include "audio/AudioTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioEditFrame, FindsOnlyExistingAudioTracksAndClips)
{
    auto song = songWithAudioTrack();
    Track midi;
    midi.id = "midi";
    // Index 1 is a default Track, so it exists but is not an audio track, unlike index 0, whose
    // kind songWithAudioTrack sets to 1.
    song.tracks.push_back(midi);
    song.tracks[0].audioClips.push_back(clipOf("a", floatAsset("s", 10)));
    song.tracks[0].audioClips.push_back(clipOf("b", floatAsset("s", 10)));
    // A second clip reuses id "a" at tick 99, so the lookup below must pick the earlier one at
    // tick 0.
    song.tracks[0].audioClips.push_back(clipOf("a", floatAsset("s", 10), 99));

    EXPECT_EQ(&findAudioTrack(song, 0), &song.tracks[0]);
    EXPECT_EQ(refusal([&] { (void)findAudioTrack(song, -1); }), "Select an existing audio track.");
    EXPECT_EQ(refusal([&] { (void)findAudioTrack(song, 2); }), "Select an existing audio track.");
    // Indexes out of range on either side share one text; an existing track that is not audio gets
    // its own.
    EXPECT_EQ(refusal([&] { (void)findAudioTrack(song, 1); }), "Choose an audio track for audio clips.");

    EXPECT_EQ(findAudioClip(song.tracks[0], "a").start, 0); // the first match wins
    // Ids compare case-sensitively, so "A" does not find "a".
    EXPECT_EQ(refusal([&] { (void)findAudioClip(song.tracks[0], "A"); }),
              "The selected audio clip no longer exists.");
}

TEST(AudioEditFrame, LocksOfTrackClipAndSections)
{
    auto song = songWithAudioTrack();
    // One second of audio from tick 3,840 (2 s) to 5,760 (3 s).
    auto clip = clipOf("c", floatAsset("s", 48'000), 3'840);
    const auto check = [&] { return refusal([&] { checkAudioClipLocks(song, song.tracks[0], clip); }); };
    EXPECT_EQ(check(), "accepted");

    song.tracks[0].locked = true;
    EXPECT_EQ(check(), "Unlock the audio track and clip before editing.");
    song.tracks[0].locked = false;
    clip.locked = true;
    EXPECT_EQ(check(), "Unlock the audio track and clip before editing.");
    clip.locked = false;

    struct Case
    {
        Section section;
        const char* message;
    };
    const Case cases[] = {
        // Bar 0 ends at 2 s, where the clip starts: touching is not overlapping.
        { sectionOfBars(0, 1), "accepted" },
        { sectionOfBars(1, 1), "The audio clip overlaps a locked section." },
        { sectionOfBars(1, 1, false), "accepted" },
        // Anchored sections use their ticks: 5,760 is where the clip ends.
        { sectionOfTicks(5'760, 100), "accepted" },
        { sectionOfTicks(5'759, 100), "The audio clip overlaps a locked section." },
    };
    for (const auto& c : cases)
    {
        // Each case replaces the whole section list, so only one section is present at a time.
        song.sections = { c.section };
        EXPECT_EQ(check(), c.message) << c.section.startBar << " " << c.section.startTick;
    }

    // An anchored clip is placed by its time, a tempo-following one timed by its musical length.
    song.sections = { sectionOfBars(1, 1) };
    // With audioTiming 0.5 the one-second clip spans 0.5 s to 1.5 s, clear of the locked bar at 2
    // s to 4 s. At 1.5 it runs to 2.5 s and overlaps, though start still reads 3,840.
    clip.audioTiming = 0.5;
    EXPECT_EQ(check(), "accepted");
    clip.audioTiming = 1.5;
    EXPECT_EQ(check(), "The audio clip overlaps a locked section.");
    clip.audioTiming.reset();
    clip.start = 0;
    clip.tempoFollow.emplace();
    // Starting at 0, 3,840 ticks ends exactly where bar 1 begins; 3,841 reaches one tick into it.
    clip.tempoFollow->lengthTicks = 3'840;
    EXPECT_EQ(check(), "accepted");
    clip.tempoFollow->lengthTicks = 3'841;
    EXPECT_EQ(check(), "The audio clip overlaps a locked section.");
}

TEST(AudioEditFrame, RequireThrowsItsText)
{
    EXPECT_EQ(refusal([] { require(true, "no"); }), "accepted");
    EXPECT_EQ(refusal([] { require(false, "Choose a clip."); }), "Choose a clip.");
}

TEST(AudioEditFrame, UniqueIdsArePrefixAnd32LowerCaseHexDigits)
{
    const auto first = makeUniqueAudioId("clip-");
    const auto second = makeUniqueAudioId("clip-");
    // The anchors make the 32 hex digits the whole suffix, so uppercase digits or extra characters
    // would fail.
    EXPECT_TRUE(std::regex_match(first, std::regex("^clip-[0-9a-f]{32}$"))) << first;
    EXPECT_TRUE(std::regex_match(second, std::regex("^clip-[0-9a-f]{32}$"))) << second;
    EXPECT_NE(first, second);
    EXPECT_TRUE(
        std::regex_match(makeUniqueAudioId("audio-track-"), std::regex("^audio-track-[0-9a-f]{32}$")));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
