// Completing the song pattern playback plays: the checks that the document still matches what
// the playback song was built from, the silent tracks, and the automation window.

#include "workspace/core/PatternPlaybackAssembly.h"

#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternPlayback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Ticks in one bar for this file; the reference clip therefore starts at 2 × 3,840 = 7,680.
constexpr std::int64_t bar = 3840;

// Track "t1" places pattern "p" (one bar, one note) through clip "c" at bar 2; "t2" plays its
// own pattern "q" and is soloed; "audio" is an audio track.
Song documentSong()
{
    auto song = test::patternSong();
    auto p = test::makePattern("p", bar);
    p.notes = { test::patternNote(0, 240, 60, "n1") };
    auto q = test::makePattern("q", bar);
    q.notes = { test::patternNote(480, 240, 64, "n2") };
    song.patterns = { p, q };
    song.tracks[0].midiClips = { test::makeClip("c", "p", 2 * bar, bar) };
    // The played track is muted and another track is soloed so the test can show the assembly
    // clears both.
    song.tracks[0].mute = true;
    auto t2 = test::midiTrack("t2");
    t2.midiClips = { test::makeClip("d", "q", 0, bar) };
    t2.solo = true;
    song.tracks.push_back(t2);
    song.tracks.push_back(test::audioTrack("audio"));
    // Non-default master settings, which the assembled song is expected to keep.
    song.masterGain = 0.5f;
    song.masterMute = true;
    expandPatternPlacements(song);
    return song;
}

// A reference of "" names no placement clip.
Song playbackOf(const Song& song, std::int32_t index, const std::string& patternId,
                const std::string& reference)
{
    return patternPlaybackSong(song, index, patternId, reference);
}

TEST(PatternPlaybackAssembly, OnlyThePlayedTrackSoundsWithTheWholeMixerAndTheWindowsAutomation)
{
    auto song = documentSong();
    // "vol" has points at ticks 0 and 2 × 3,840 + 960 = 8,640; "other", on a different track, has
    // one at 8,160. With the window starting at clip "c" (tick 7,680), these are expected to land
    // at 960 and 480.
    song.automationLanes = { test::automationLane("vol", "t1",
                                                  { { 0, 0.1, AutomationCurve::hold, "a" },
                                                    { 2 * bar + 960, 0.7, AutomationCurve::hold, "b" } }),
                             test::automationLane("other", "t2",
                                                  { { 2 * bar + 480, 0.3, AutomationCurve::hold, "c" } }) };
    const MidiPattern& pattern = *song.findPattern("p");
    // Track index 0 is "t1", the track whose clip "c" places pattern "p".
    const Song result = assemblePatternPlaybackSong(song, playbackOf(song, 0, "p", "c"), 0, pattern, "c");

    // Tracks are kept and silenced, not removed; every track loses its solo flag and audio clips.
    ASSERT_EQ(result.tracks.size(), song.tracks.size()) << "every track stays, for routing and effects";
    for (const Track& track : result.tracks)
    {
        EXPECT_FALSE(track.solo) << track.id;
        EXPECT_TRUE(track.audioClips.empty()) << track.id;
        if (track.id == "t1")
            continue;
        EXPECT_TRUE(track.notes.empty() && track.midiClips.empty()) << track.id << " falls silent";
    }
    const Track& played = result.tracks[0];
    EXPECT_FALSE(played.mute) << "the pattern is heard even on a muted track";
    ASSERT_EQ(played.midiClips.size(), 1u);
    // The single clip is moved to the start of the pattern window.
    EXPECT_EQ(played.midiClips[0].start, 0);
    ASSERT_EQ(played.notes.size(), 1u);
    EXPECT_EQ(played.notes[0].pitch, 60);

    EXPECT_EQ(result.masterGain, 0.5f);
    EXPECT_TRUE(result.masterMute);
    // The assembled song ends after exactly one bar, the pattern's length.
    EXPECT_EQ(arrangementEndTick(result), bar);

    ASSERT_EQ(result.automationLanes.size(), 2u) << "every lane is copied";
    const auto& volume = result.automationLanes[0].points;
    // The point is found by value rather than by index, so the check doesn't depend on which other
    // points the window keeps.
    const auto at960 = std::find_if(volume.begin(), volume.end(),
                                    [](const AutomationPoint& point) { return point.value == 0.7; });
    ASSERT_NE(at960, volume.end());
    EXPECT_EQ(at960->tick, 960) << "origin + 960 lands at 960";
    ASSERT_FALSE(result.automationLanes[1].points.empty());
    EXPECT_EQ(result.automationLanes[1].points.front().tick, 480);
}

// Plays the drum part at index 2 of the split-kit song with no reference clip.
TEST(PatternPlaybackAssembly, ADrumPartPlaysWithItsKitOwnersPlacements)
{
    const Song song = test::splitKitSong();
    const Song playback = playbackOf(song, 2, "snare-drums", "");
    const Song result = assemblePatternPlaybackSong(song, playback, 2, *song.findPattern("snare-drums"), "");
    ASSERT_EQ(result.tracks.size(), 3u);
    // The kit owner at index 0 keeps the shared kit sources the playback song gave it, while the
    // other drum part at index 1 falls silent.
    EXPECT_EQ(result.tracks[0].sharedKitSources, playback.findTrack("kit")->sharedKitSources)
        << "the kit owner keeps what it plays";
    EXPECT_TRUE(result.tracks[1].notes.empty() && result.tracks[1].midiClips.empty()) << "the kick is silent";
    EXPECT_EQ(result.tracks[2].midiClips.size(), 1u);
    EXPECT_FALSE(result.tracks[2].notes.empty());
}

TEST(PatternPlaybackAssembly, RefusesWhatNoLongerMatches)
{
    const Song song = documentSong();
    const MidiPattern& pattern = *song.findPattern("p");
    const Song playback = playbackOf(song, 0, "p", "c");
    // Each message below is expected for one or more of the cases in the table.
    const std::string instrument = "The pattern's instrument no longer exists. Select the pattern again.";
    const std::string kind = "Select a MIDI instrument or named drum part for pattern playback.";
    const std::string changed =
        "The pattern changed while its playback graph was prepared. Select the pattern again.";
    const std::string moved =
        "The pattern's automation reference placement changed. Select the pattern placement again.";
    const std::string destination = "The pattern's playback destination changed. Select the pattern again.";
    const std::string kit =
        "The pattern's shared drum instrument no longer exists. Select the drum part again.";

    Song editedPattern = song;
    // A note added at tick 960 makes the document's pattern differ from the one the playback was
    // built from.
    editedPattern.findPattern("p")->notes.push_back(test::patternNote(960, 240, 62, "n3"));
    Song longerPlayback = playback;
    // An end at two bars no longer matches the pattern's one-bar length.
    longerPlayback.explicitEndTick = 2 * bar;
    Song clipElsewhere = song;
    clipElsewhere.tracks[0].midiClips.clear();
    // Clip "c" now sits on "t2" instead of the played track.
    clipElsewhere.tracks[1].midiClips.push_back(test::makeClip("c", "p", 0, bar));
    Song clipOtherPattern = song;
    // The reference clip still exists on the played track but now places "q".
    clipOtherPattern.tracks[0].midiClips[0].patternId = "q";
    Song twoClips = playback;
    // The playback song gets a second clip on the played track; only one is expected there.
    twoClips.tracks[0].midiClips.push_back(test::makeClip("extra", "p", bar, bar));
    Song noTrack = playback;
    noTrack.tracks.clear();

    const Song kitSong = test::splitKitSong();
    const MidiPattern& snares = *kitSong.findPattern("snare-drums");
    Song kitGone = playbackOf(kitSong, 2, "snare-drums", "");
    // Removes the kit owner from the playback song.
    std::erase_if(kitGone.tracks, [](const Track& track) { return track.id == "kit"; });
    Song kitUnsplit = playbackOf(kitSong, 2, "snare-drums", "");
    // The kit owner is still present but no longer marked as a shared kit.
    kitUnsplit.findTrack("kit")->sharedKit = false;

    struct Case
    {
        const char* what;
        std::function<Song()> call;
        std::string expected;
    };
    // Index 3 equals the number of tracks (t1, t2, audio), so it is one past the end; index 2 is
    // the audio track. Index 0 of the kit song is the kit owner itself, which is refused as the
    // wrong kind even though its playback song lacks the owner.
    const std::vector<Case> cases {
        { "index past the tracks",
          [&] { return assemblePatternPlaybackSong(song, playback, 3, pattern, "c"); }, instrument },
        { "negative index", [&] { return assemblePatternPlaybackSong(song, playback, -1, pattern, "c"); },
          instrument },
        { "audio track", [&] { return assemblePatternPlaybackSong(song, playback, 2, pattern, "c"); }, kind },
        { "split kit owner", [&] { return assemblePatternPlaybackSong(kitSong, kitGone, 0, snares, ""); },
          kind },
        { "pattern edited since",
          [&] { return assemblePatternPlaybackSong(editedPattern, playback, 0, pattern, "c"); }, changed },
        { "playback of another length",
          [&] { return assemblePatternPlaybackSong(song, longerPlayback, 0, pattern, "c"); }, changed },
        { "reference on another track",
          [&] { return assemblePatternPlaybackSong(clipElsewhere, playback, 0, pattern, "c"); }, moved },
        { "reference places another pattern",
          [&] { return assemblePatternPlaybackSong(clipOtherPattern, playback, 0, pattern, "c"); }, moved },
        { "two clips on the played track",
          [&] { return assemblePatternPlaybackSong(song, twoClips, 0, pattern, "c"); }, destination },
        { "played track missing", [&] { return assemblePatternPlaybackSong(song, noTrack, 0, pattern, "c"); },
          destination },
        { "kit owner missing", [&] { return assemblePatternPlaybackSong(kitSong, kitGone, 2, snares, ""); },
          kit },
        { "kit no longer split",
          [&] { return assemblePatternPlaybackSong(kitSong, kitUnsplit, 2, snares, ""); }, kit },
    };
    // tests::refusal runs the call and returns the message it was refused with; the Song returned
    // on success is discarded.
    for (const auto& entry : cases)
        EXPECT_EQ(tests::refusal([&] { (void)entry.call(); }), entry.expected) << entry.what;
}

// Two lanes of 500,000 and 500,001 points inside a 1,000,000-tick pattern: one point too many.
TEST(PatternPlaybackAssembly, RefusesMoreThanAMillionAutomationPointsInTheWindow)
{
    auto song = test::patternSong(300);
    song.patterns = { test::makePattern("long", 1'000'000) };
    song.tracks[0].midiClips = { test::makeClip("c", "long", 0, 1'000'000) };
    expandPatternPlacements(song);
    const Song playback = playbackOf(song, 0, "long", "c");

    // One hold point per tick from 0 to count − 1, so every point falls inside the 1,000,000-tick
    // window.
    const auto points = [](std::int64_t count)
    {
        std::vector<AutomationPoint> result;
        for (std::int64_t tick = 0; tick < count; ++tick)
            result.push_back({ tick, 0.5, AutomationCurve::hold, {} });
        return result;
    };
    // 500,000 + 500,001 = 1,000,001 points across the two lanes; lane "b", whose target id is
    // empty, still counts toward the limit.
    song.automationLanes = { test::automationLane("a", "t1", points(500'000)),
                             test::automationLane("b", "", points(500'001)) };
    const MidiPattern& pattern = *song.findPattern("long");
    EXPECT_EQ(tests::refusal([&] { (void)assemblePatternPlaybackSong(song, playback, 0, pattern, "c"); }),
              "Pattern monitoring automation exceeds one million points. Shorten the source or simplify its "
              "curves.");

    // Cutting lane "b" to 400,000 gives 900,000 points, under the limit. The check uses ≥ so the
    // assembly may add points but must not drop any.
    song.automationLanes[1].points.resize(400'000);
    const Song result = assemblePatternPlaybackSong(song, playback, 0, pattern, "c");
    EXPECT_GE(result.automationLanes[0].points.size() + result.automationLanes[1].points.size(), 900'000u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
