/*
 * Checks makeCompatibleSong, which folds each track's step-row settings into the pattern data
 * itself and then clears the rows. Muted or unsoloed pitches become notes with probability 0. A
 * pattern whose placements would sound differently is split into variants. Drum-rack pads take the
 * names of their rows. Small songs are built from the helpers here, and the converted song is
 * compared field by field. The tests also check that converting again changes nothing and that
 * refusals are raised when variants would pass the pattern or event limits. refusalOf turns a
 * std::runtime_error into its message so that refusals compare as plain strings.
 */
#include "project/serialization/CompatibleSong.h"

#include "project/support/ProjectSongFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// One bar in ticks, used as the length of every pattern and clip here; the notes at 0, 960 and
// 1920 all fall inside it.
constexpr std::int64_t bar = 3840;

// Returns the what() text of a std::runtime_error thrown by the action, or "accepted" if it
// returns normally; any other exception type propagates and fails the test.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

// Every note is 240 ticks long and keeps the Note default probability, which the tests expect to
// read back as 1.0f wherever nothing is silenced.
Note patternNote(std::int64_t start, std::int32_t pitch, std::string id)
{
    Note note;
    note.start = start;
    note.length = 240;
    note.pitch = pitch;
    note.id = std::move(id);
    return note;
}

// A kick (36) at 0, a snare (38) at 960 and a kick at 1920; index 1 is the only pitch-38 note, so
// muting row 38 yields the probabilities {1, 0, 1}.
MidiPattern drumPattern(std::string id)
{
    MidiPattern pattern;
    pattern.id = std::move(id);
    pattern.name = "Beat";
    pattern.length = bar;
    pattern.notes = { patternNote(0, 36, "k"), patternNote(960, 38, "s"), patternNote(1920, 36, "k2") };
    return pattern;
}

// A one-bar placement of the pattern; transpose defaults to 0, and the start is left at its
// default unless a test sets it.
MidiClip clipOf(std::string id, std::string patternId, std::int32_t transpose = 0)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.length = bar;
    clip.transpose = transpose;
    return clip;
}

Track instrumentTrack(std::string id)
{
    Track track;
    track.id = id;
    track.name = id;
    return track;
}

// Two tracks "a" and "b" that each place pattern "beat" once.
Song sharedPatternSong()
{
    Song song = test::minimalProjectSong();
    song.patterns = { drumPattern("beat") };
    song.tracks = { instrumentTrack("a"), instrumentTrack("b") };
    song.tracks[0].midiClips = { clipOf("clip-a", "beat") };
    song.tracks[1].midiClips = { clipOf("clip-b", "beat") };
    return song;
}

// Probabilities in note order, so a test can check by index which notes were silenced.
std::vector<float> probabilities(const MidiPattern& pattern)
{
    std::vector<float> values;
    for (const Note& note : pattern.notes)
        values.push_back(note.probability);
    return values;
}

// With no step rows there is nothing to fold, and the result must equal the input exactly.
TEST(CompatibleSong, ASongWithoutRowSettingsConvertsToItself)
{
    const Song song = sharedPatternSong();
    EXPECT_EQ(makeCompatibleSong(song), song);
}

TEST(CompatibleSong, APatternThatSoundsTwoWaysIsSplitAndTheSilencedFirstKeepsItsId)
{
    Song song = sharedPatternSong();
    // Only track b mutes row 38 (the second field is the mute flag, as the drum-rack test notes),
    // so "beat" now sounds two ways: with the snare on track a and without it on track b.
    song.tracks[1].stepRows[38] = { "", true, false };
    const Song compatible = makeCompatibleSong(song);

    // The silenced variant keeps the id "beat" and stays with track b's clip, while the unchanged
    // copy is appended under a new numbered id and track a's clip is repointed to it.
    ASSERT_EQ(compatible.patterns.size(), 2u);
    EXPECT_EQ(compatible.patterns[0].id, "beat");
    EXPECT_EQ(probabilities(compatible.patterns[0]), (std::vector<float> { 1.0f, 0.0f, 1.0f }));
    EXPECT_EQ(compatible.patterns[1].id, "windows-compatible-pattern-1");
    EXPECT_EQ(compatible.patterns[1].notes, song.patterns[0].notes);
    EXPECT_EQ(compatible.patterns[1].name, "Beat");
    EXPECT_EQ(compatible.tracks[0].midiClips[0].patternId, "windows-compatible-pattern-1");
    EXPECT_EQ(compatible.tracks[1].midiClips[0].patternId, "beat");
    EXPECT_TRUE(compatible.tracks[1].stepRows.empty());
    // The rows are consumed, so a second conversion finds nothing to do.
    EXPECT_EQ(makeCompatibleSong(compatible), compatible);

    // A taken number is skipped.
    song.patterns.push_back(drumPattern("windows-compatible-pattern-1"));
    // With "windows-compatible-pattern-1" already taken, numbering moves on to 2; the new copy is
    // appended after the three existing patterns, at index 2.
    const Song numbered = makeCompatibleSong(song);
    ASSERT_EQ(numbered.patterns.size(), 3u);
    EXPECT_EQ(numbered.patterns[2].id, "windows-compatible-pattern-2");
    EXPECT_EQ(numbered.tracks[0].midiClips[0].patternId, "windows-compatible-pattern-2");
}

TEST(CompatibleSong, ATransposedPlacementIsSilencedWhereItSounds)
{
    Song song = test::minimalProjectSong();
    MidiPattern melody;
    melody.id = "melody";
    melody.length = bar;
    melody.notes = { patternNote(0, 60, "n1"), patternNote(960, 62, "n2") };
    song.patterns = { melody };
    song.tracks[0].midiClips = { clipOf("up", "melody", 12) };
    song.tracks[0].midiClips.push_back(clipOf("plain", "melody"));
    song.tracks[0].midiClips[1].start = bar;
    // Row 72 matches note n1 only through clip "up" and its +12 transpose (60 + 12 = 72); clip
    // "plain" sounds 60 and 62 and is unaffected.
    song.tracks[0].stepRows[72] = { "", true, false };

    const Song compatible = makeCompatibleSong(song);
    ASSERT_EQ(compatible.patterns.size(), 2u);
    // The transposed placement keeps "melody" with n1 silenced, and the untransposed one moves to
    // a full-probability copy.
    EXPECT_EQ(probabilities(compatible.patterns[0]), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ(probabilities(compatible.patterns[1]), (std::vector<float> { 1.0f, 1.0f }));
    EXPECT_EQ(compatible.tracks[0].midiClips[0].patternId, "melody");
    EXPECT_EQ(compatible.tracks[0].midiClips[1].patternId, "windows-compatible-pattern-1");
}

TEST(CompatibleSong, ASoloedRowSilencesEveryOtherPitchOfThePatternsAndTheTrackNotes)
{
    Song song = sharedPatternSong();
    // With track b gone, "beat" has a single placement, so the solo silences notes in place and no
    // variant is made.
    song.tracks.pop_back();
    song.tracks[0].stepRows[36] = { "", false, true };
    song.tracks[0].notes = { patternNote(0, 36, "t1"), patternNote(960, 38, "t2") };
    for (Note& note : song.tracks[0].notes)
        note.regionId = "clip-a";

    const Song compatible = makeCompatibleSong(song);
    ASSERT_EQ(compatible.patterns.size(), 1u);
    // Solo on row 36 keeps both kicks and silences the snare, both in the pattern and in the
    // track's own notes.
    EXPECT_EQ(probabilities(compatible.patterns[0]), (std::vector<float> { 1.0f, 0.0f, 1.0f }));
    EXPECT_EQ(compatible.tracks[0].notes[0].probability, 1.0f);
    EXPECT_EQ(compatible.tracks[0].notes[1].probability, 0.0f);
}

TEST(CompatibleSong, DrumRackPadsTakeTheNamesOfTheirRows)
{
    Song song = test::minimalProjectSong();
    SamplerState rack;
    rack.type = 1;
    rack.glide = 0.0f;
    SamplerPad kick;
    kick.note = 36;
    kick.name = "Kick";
    SamplerPad snare;
    snare.note = 38;
    snare.name = "Snare";
    rack.pads = { kick, snare };
    song.tracks[0].sampler = rack;
    song.tracks[0].stepRows[36] = { "Big kick", false, false };
    // The rack's pads are matched to rows by note: pad 36 takes the row name "Big kick", and pad
    // 38 keeps "Snare" because its row is unnamed.
    song.tracks[0].stepRows[38] = { "", true, false }; // muted, no name: the pad keeps its own

    const Song compatible = makeCompatibleSong(song);
    EXPECT_EQ(compatible.tracks[0].sampler->pads[0].name, "Big kick");
    EXPECT_EQ(compatible.tracks[0].sampler->pads[1].name, "Snare");
    EXPECT_TRUE(compatible.tracks[0].stepRows.empty());
}

TEST(CompatibleSong, TheRichSongConvertsOnceAndThenStaysAsItIs)
{
    const Song song = test::richProjectSong();
    const Song compatible = makeCompatibleSong(song);
    // The rich song has step rows, so conversion must change it, clear every row, give a fixed
    // point, and give the same result when run again on the original.
    EXPECT_NE(compatible, song);
    for (const Track& track : compatible.tracks)
        EXPECT_TRUE(track.stepRows.empty());
    EXPECT_EQ(makeCompatibleSong(compatible), compatible);
    EXPECT_EQ(makeCompatibleSong(song), compatible);
}

TEST(CompatibleSong, VariantsAreCountedAgainstThePatternLimitBeforeAnyIsMade)
{
    Song song = sharedPatternSong();
    song.tracks[1].stepRows[38] = { "", true, false };
    // Unused patterns count one each: 4,094 of them, "beat" with two ways and its
    // 4,096th pattern fit; one more does not.
    for (int i = 0; i < 4094; ++i)
    {
        MidiPattern unused;
        unused.id = "unused-" + std::to_string(i);
        unused.length = bar;
        song.patterns.push_back(unused);
    }
    // 4,094 unused patterns, "beat" and its one new variant make 4,096 in all, which is accepted.
    EXPECT_EQ(refusalOf([&] { (void)makeCompatibleSong(song); }), "accepted");
    MidiPattern extra;
    extra.id = "extra";
    extra.length = bar;
    // A 4,097th pattern makes the planned variant one too many, and the refusal comes before any
    // variant is built.
    song.patterns.push_back(extra);
    EXPECT_EQ(refusalOf([&] { (void)makeCompatibleSong(song); }),
              "This project needs too many pattern variants for Mac compatibility. Reduce shared pattern "
              "placements before saving.");
}

TEST(CompatibleSong, VariantsAreCountedAgainstTheEventLimit)
{
    Song song = sharedPatternSong();
    song.tracks[1].stepRows[38] = { "", true, false };
    MidiPattern& beat = song.patterns[0];
    beat.length = 8 * bar;
    // Both placements are stretched to the pattern's 8 bars.
    song.tracks[0].midiClips[0].length = 8 * bar;
    song.tracks[1].midiClips[0].length = 8 * bar;
    // Two variants of 500,000 events fit exactly; one event more does not.
    beat.notes.clear();
    for (int i = 0; i < 499'999; ++i)
        beat.notes.push_back(patternNote(i % (8 * bar - 240), i % 2 == 0 ? 36 : 38, "n" + std::to_string(i)));
    ControllerEvent controller;
    controller.id = "c";
    // 499,999 notes plus this controller make 500,000 events per variant, 1,000,000 for the two,
    // which is accepted; the extra note below tips it over.
    beat.controllers = { controller };
    EXPECT_EQ(refusalOf([&] { (void)makeCompatibleSong(song); }), "accepted");
    beat.notes.push_back(patternNote(0, 36, "one-more"));
    EXPECT_EQ(
        refusalOf([&] { (void)makeCompatibleSong(song); }),
        "This project needs too many MIDI events for Mac compatibility. Reduce shared pattern placements "
        "before saving.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
