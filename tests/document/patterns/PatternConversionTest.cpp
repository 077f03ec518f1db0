/*
 * Exercises convertTrackToPatterns, which turns each region (phrase) of a MIDI track into a
 * pattern and a clip placed at the region's start, then renders the track's notes back from those
 * clips. Passing -1 converts every track that can be converted. Passing a track index converts
 * only that track and also fixes each note's variation seed. The tests pin the id and naming
 * schemes, note and controller positions relative to their region, which tracks are skipped, and
 * that a refusal leaves the song equal to its earlier copy.
 */
#include "document/patterns/PatternConversion.h"

#include "document/generators/DefaultSong.h"
#include "document/patterns/NoteSeed.h"
#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"
#include "document/validation/CompositionValidation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::patternNote;
using test::refusalOf;

// Builds a MIDI track with two 7,680-tick regions, Verse and Chorus, and one note in each (at 960
// and 8,000). It also has one controller event at 7,700 inside the chorus, so conversion has
// something to move in both regions.
Track directTrack(std::string id, std::string name)
{
    auto track = test::midiTrack(std::move(id));
    track.name = std::move(name);
    track.phrases = { Phrase { 0, 7680, "Verse", "verse" }, Phrase { 7680, 7680, "Chorus", "chorus" } };
    track.notes = { patternNote(960, 480, 60), patternNote(8000, 480, 64) };
    track.controllers = { test::controllerEvent(7700, 1, 5) };
    return track;
}

// Collects the id of every item in stored order, so a whole id list can be compared in one
// expectation; it accepts any range whose elements have an id member.
std::vector<std::string> ids(const auto& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.id);
    return result;
}

TEST(PatternConversion, RegionsBecomePatternsPlacedWhereTheyWere)
{
    auto song = test::patternSong();
    song.tracks[0] = directTrack("lead", "Lead");
    song.tracks.push_back(directTrack("pad", "Pad"));
    // -1 converts both tracks. Pattern ids join the track id and the region id, and clip ids that
    // repeat on the second track get a -2 suffix.
    convertTrackToPatterns(song, -1);

    EXPECT_EQ(ids(song.patterns), (std::vector<std::string> { "pattern-lead-verse", "pattern-lead-chorus",
                                                              "pattern-pad-verse", "pattern-pad-chorus" }));
    EXPECT_EQ(ids(song.tracks[0].midiClips), (std::vector<std::string> { "verse", "chorus" }));
    EXPECT_EQ(ids(song.tracks[1].midiClips), (std::vector<std::string> { "verse-2", "chorus-2" }));

    const auto& chorus = song.patterns[1];
    EXPECT_EQ(chorus.name, "Chorus");
    EXPECT_EQ(chorus.length, 7680);
    ASSERT_EQ(chorus.notes.size(), 1u);
    EXPECT_EQ(chorus.notes[0].start, 320) << "8,000 in a region starting at 7,680";
    // Pattern items are renumbered from 1 and lose their region id, which only rendered notes
    // carry.
    EXPECT_EQ(chorus.notes[0].id, "note-1");
    EXPECT_EQ(chorus.notes[0].regionId, "");
    EXPECT_EQ(chorus.notes[0].variationSeed, 0u) << "a whole-song conversion keeps seeds";
    ASSERT_EQ(chorus.controllers.size(), 1u);
    // 7,700 - 7,680 = 20, the same region-relative shift as the note.
    EXPECT_EQ(chorus.controllers[0].tick, 20);
    EXPECT_EQ(chorus.controllers[0].id, "cc-1");
    // The pattern gets a single default meter point.
    EXPECT_EQ(chorus.meters, (std::vector<MeterPoint> { MeterPoint {} }));
    EXPECT_EQ(song.tracks[0].midiClips[1].start, 7680);
    EXPECT_EQ(song.tracks[0].midiClips[1].patternId, "pattern-lead-chorus");

    // The performance is rendered back from the clips at the same positions.
    ASSERT_EQ(song.tracks[0].notes.size(), 2u);
    EXPECT_EQ(song.tracks[0].notes[1].start, 8000);
    EXPECT_EQ(song.tracks[0].notes[1].regionId, "chorus");
    EXPECT_EQ(song.tracks[0].phrases.size(), 2u);
}

TEST(PatternConversion, ASingleTrackConversionFixesSeeds)
{
    auto song = test::patternSong();
    song.tracks[0] = directTrack("lead", "Lead");
    // With the label empty, the pattern name falls back to the track name followed by pattern.
    song.tracks[0].phrases[0].label.clear();
    song.tracks[0].notes[0].variationSeed = 5;
    song.tracks.push_back(directTrack("pad", "Pad"));
    const auto before = song;
    convertTrackToPatterns(song, 0);

    EXPECT_EQ(song.patterns[0].name, "Lead pattern") << "a region without a name";
    EXPECT_EQ(song.patterns[0].notes[0].variationSeed, 5u) << "a stored seed stays";
    // A note with no stored seed gets the seed computed from the song as it was before conversion,
    // so its chance decisions do not change.
    EXPECT_EQ(song.patterns[1].notes[0].variationSeed,
              noteSeed(before, before.tracks[0], before.tracks[0].notes[1]));
    EXPECT_NE(song.patterns[1].notes[0].variationSeed, 0u);
    EXPECT_TRUE(song.tracks[1].midiClips.empty()) << "only the chosen track";
    EXPECT_EQ(song.tracks[1], before.tracks[1]);
}

TEST(PatternConversion, SkipsTracksThatCannotBeConverted)
{
    // splitKitSong supplies a kit owner and parts that already have clips; adding an audio track
    // (kind 1) gives a third kind of track that yields no pattern.
    auto song = test::splitKitSong();
    auto audio = directTrack("audio", "Audio");
    audio.trackKind = 1;
    audio.notes.clear();
    audio.controllers.clear();
    audio.phrases.clear();
    song.tracks.push_back(audio);
    const auto before = song;
    convertTrackToPatterns(song, -1);
    EXPECT_EQ(song.patterns, before.patterns)
        << "kit owner, parts with clips and audio tracks are left alone";
}

TEST(PatternConversion, RefusalsLeaveTheSongUnchanged)
{
    auto song = test::patternSong();
    song.tracks[0] = directTrack("lead", "Lead");
    // In the verse the notes come in track order: 960 gets note-1, 200 gets note-2, and the
    // note at 100 that already holds note-2 then collides.
    song.tracks[0].notes.push_back(patternNote(200, 10, 62));
    song.tracks[0].notes.push_back(patternNote(100, 10, 60, "note-2"));
    auto before = song;
    // Conversion checks ids before touching the song, so the refused call changes nothing.
    EXPECT_EQ(refusalOf([&] { convertTrackToPatterns(song, 0); }), "Pattern note IDs must be unique.")
        << "a kept id collides with a generated one";
    EXPECT_EQ(song, before);

    // 16 × 3,840 = 61,440 is where this song's arrangement ends, so a note starting there lies
    // outside it.
    song.tracks[0].notes = { patternNote(16 * 3840, 10, 60) };
    before = song;
    EXPECT_EQ(refusalOf([&] { convertTrackToPatterns(song, 0); }),
              "A MIDI note lies outside the arrangement.");
    EXPECT_EQ(song, before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
