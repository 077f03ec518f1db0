/*
 * Tests validatePatterns by applying one change at a time to a fresh valid song and comparing the
 * refusal message that refusalOf captures; an empty string means the song was accepted. A
 * table-driven test pairs each rule with its message and with boundary values on both sides.
 * Further tests show that a bad meter escapes as std::invalid_argument rather than a message, that
 * drum parts keep only their pad note, and that transposition is limited by the highest pitch. The
 * last test shows that song-wide count limits are reported before any single pattern is checked.
 */
#include "document/patterns/PatternValidation.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::makePattern;
using test::patternNote;
using test::refusalOf;

// One 3,840-tick pattern "p" placed once by "c" on track "t1" of a 16-bar song.
Song validSong()
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", 3840);
    // n2 starts at 960 and lasts 960, so it ends at 1920; the table sets its length to 2880 to end
    // exactly at 3840, and 2881 overruns the pattern by one tick.
    pattern.notes = { patternNote(0, 960, 60, "n1"), patternNote(960, 960, 64) };
    // The ids n1 and e1 are reused by the duplicate-id cases, while other notes stay without ids.
    pattern.controllers = { controllerEvent(0, 1, 64, "e1") };
    // This single meter makes the length-0 case report the signature message; the "length 0
    // without meters" case replaces the whole pattern to drop it and reach the length rule.
    pattern.meters = { MeterPoint {} };
    song.patterns.push_back(pattern);
    // Clip c covers ticks 0 to 3840, so a start of 15 * 3840 ends exactly at 16 * 3840 = 61,440,
    // while one tick later overruns the song.
    song.tracks[0].midiClips.push_back(makeClip("c", "p", 0, 3840));
    return song;
}

// Yields an empty string when validatePatterns accepts the song, otherwise the refusal text it
// raised.
std::string validationOf(const Song& song)
{
    return refusalOf([&] { validatePatterns(song); });
}

TEST(PatternValidation, EachRuleHasItsMessage)
{
    // what labels a failing case in the test output, change edits a fresh song in place, and
    // message is the expected refusal, empty for an accepted song.
    struct Case
    {
        const char* what;
        std::function<void(Song&)> change;
        std::string message;
    };
    // Both helpers return references, so each change writes into the song under test rather than
    // into a copy.
    const auto pattern = [](Song& s) -> MidiPattern& { return s.patterns[0]; };
    const auto clip = [](Song& s) -> MidiClip& { return s.tracks[0].midiClips[0]; };
    const std::string notesRange = "Pattern notes must fit the source and valid MIDI ranges.";
    // Probability and ratchet limits share one message; 1.0 and 16 pass, while NaN and infinity
    // are refused along with values just outside the range.
    const std::string chance = "Pattern probability must be0\u20131 and ratchets1\u201316.";
    const std::string controllers = "Pattern controllers must fit the source and valid MIDI ranges.";
    const std::string fit = "A MIDI pattern placement must fit inside the arrangement.";
    const std::string window = "A MIDI clip has invalid source offset or transpose.";
    // Boundary pairs: 64 is the highest source pitch, so transpose 63 reaches 127 and passes but
    // 64 reaches 128 and fails. At 960 ticks per quarter, 120,000 quarters is 115,200,000 ticks,
    // so 115,200,001 is one tick too long. Meters are refused at the length while controllers are
    // accepted there.
    const std::vector<Case> cases = {
        { "valid", [](Song&) {}, "" },
        { "empty pattern id", [&](Song& s) { pattern(s).id.clear(); },
          "Pattern IDs must be nonempty and unique." },
        { "repeated pattern id", [&](Song& s) { s.patterns.push_back(pattern(s)); },
          "Pattern IDs must be nonempty and unique." },
        { "meter at the length",
          [&](Song& s) {
              // A meter exactly at the length is refused, so signatures must lie strictly before
              // the end.
              pattern(s).meters.push_back(MeterPoint { 3840, 3, 4, {} });
          },
          "A pattern signature lies outside its length." },
        { "meter rule before the length rule",
          [&](Song& s)
          {
              // Notes and controllers are cleared so that only the meter and length rules can
              // fire, which shows the meter rule is checked first.
              pattern(s).length = 0;
              pattern(s).notes.clear();
              pattern(s).controllers.clear();
          },
          "A pattern signature lies outside its length." },
        { "length 0 without meters", [&](Song& s) { pattern(s) = makePattern("p", 0); },
          "Pattern length must be between one tick and 120,000 quarter notes." },
        { "length beyond the song limit", [&](Song& s) { pattern(s).length = 115'200'001; },
          "Pattern length must be between one tick and 120,000 quarter notes." },
        { "note ends at the pattern end", [&](Song& s) { pattern(s).notes[1].length = 2880; }, "" },
        { "note one tick longer", [&](Song& s) { pattern(s).notes[1].length = 2881; }, notesRange },
        { "note at the length", [&](Song& s) { pattern(s).notes[1].start = 3840; }, notesRange },
        { "negative pitch", [&](Song& s) { pattern(s).notes[1].pitch = -1; }, notesRange },
        { "pitch 128", [&](Song& s) { pattern(s).notes[1].pitch = 128; }, notesRange },
        { "velocity 0", [&](Song& s) { pattern(s).notes[1].velocity = 0; }, notesRange },
        { "velocity 128", [&](Song& s) { pattern(s).notes[1].velocity = 128; }, notesRange },
        { "probability 1", [&](Song& s) { pattern(s).notes[1].probability = 1.0f; }, "" },
        { "probability 1.01", [&](Song& s) { pattern(s).notes[1].probability = 1.01f; }, chance },
        { "probability -0.01", [&](Song& s) { pattern(s).notes[1].probability = -0.01f; }, chance },
        { "probability NaN",
          [&](Song& s) { pattern(s).notes[1].probability = std::numeric_limits<float>::quiet_NaN(); },
          chance },
        { "probability infinity",
          [&](Song& s) { pattern(s).notes[1].probability = std::numeric_limits<float>::infinity(); },
          chance },
        { "ratchets 0", [&](Song& s) { pattern(s).notes[1].ratchets = 0; }, chance },
        { "ratchets 17", [&](Song& s) { pattern(s).notes[1].ratchets = 17; }, chance },
        { "ratchets 16", [&](Song& s) { pattern(s).notes[1].ratchets = 16; }, "" },
        { "note with a clip id", [&](Song& s) { pattern(s).notes[1].regionId = "c"; },
          "A source note cannot belong to an arrangement clip." },
        { "repeated note id", [&](Song& s) { pattern(s).notes[1].id = "n1"; },
          "Pattern note IDs must be unique." },
        { "two empty note ids", [&](Song& s) { pattern(s).notes.push_back(patternNote(0, 1, 50)); }, "" },
        { "note and controller share an id", [&](Song& s) { pattern(s).controllers[0].id = "n1"; }, "" },
        { "controller at the length", [&](Song& s) { pattern(s).controllers[0].tick = 3840; }, "" },
        { "controller after the length", [&](Song& s) { pattern(s).controllers[0].tick = 3841; },
          controllers },
        { "controller number 128", [&](Song& s) { pattern(s).controllers[0].controller = 128; },
          controllers },
        { "negative controller value", [&](Song& s) { pattern(s).controllers[0].value = -1; }, controllers },
        { "controller with a clip id", [&](Song& s) { pattern(s).controllers[0].regionId = "c"; },
          "A source controller cannot belong to an arrangement clip." },
        { "repeated controller id",
          [&](Song& s) { pattern(s).controllers.push_back(controllerEvent(5, 1, 1, "e1")); },
          "Pattern controller IDs must be unique." },
        { "clip on an audio track", [&](Song& s) { s.tracks[0].trackKind = 1; },
          "Audio tracks cannot contain MIDI pattern placements." },
        { "empty clip id", [&](Song& s) { clip(s).id.clear(); },
          "MIDI clip IDs must be nonempty and unique across tracks." },
        { "clip id repeated on another track",
          [&](Song& s)
          {
              // A second track receives a copy of clip c, so the id repeats across tracks rather
              // than within one.
              s.tracks.push_back(test::midiTrack("t2"));
              s.tracks[1].midiClips.push_back(clip(s));
          },
          "MIDI clip IDs must be nonempty and unique across tracks." },
        { "missing pattern", [&](Song& s) { clip(s).patternId = "q"; },
          "A MIDI clip references a missing pattern." },
        { "clip ends at the song end", [&](Song& s) { clip(s).start = 15 * 3840; }, "" },
        { "clip one tick beyond the end", [&](Song& s) { clip(s).start = 15 * 3840 + 1; }, fit },
        { "clip at the song end", [&](Song& s) { clip(s).start = 16 * 3840; }, fit },
        { "negative clip start", [&](Song& s) { clip(s).start = -1; }, fit },
        { "empty clip", [&](Song& s) { clip(s).length = 0; }, fit },
        { "offset too far", [&](Song& s) { clip(s).sourceOffset = -115'200'001; }, window },
        { "transpose -128", [&](Song& s) { clip(s).transpose = -128; }, window },
        { "transpose +63 keeps 64 in range", [&](Song& s) { clip(s).transpose = 63; }, "" },
        { "transpose +64 pushes 64 out", [&](Song& s) { clip(s).transpose = 64; },
          "Clip transposition would move source notes outside MIDI pitches 0\u2013127." },
        { "transpose on a pattern without notes",
          [&](Song& s)
          {
              // Without notes no pitch can leave the MIDI range, so even transpose 127 is
              // accepted.
              pattern(s).notes.clear();
              clip(s).transpose = 127;
          },
          "" },
    };
    // Each case starts again from validSong, so changes never carry over from one case to the
    // next.
    for (const auto& c : cases)
    {
        auto song = validSong();
        c.change(song);
        EXPECT_EQ(validationOf(song), c.message) << c.what;
    }
}

// A 3/5 signature is not turned into a refusal message; the exception from the meter map reaches
// the caller.
TEST(PatternValidation, InvalidPatternMetersAreRefusedByTheMeterMap)
{
    auto song = validSong();
    song.patterns[0].meters = { MeterPoint { 0, 3, 5, {} } };
    EXPECT_THROW(validatePatterns(song), std::invalid_argument);
}

TEST(PatternValidation, DrumPartsAcceptOnlyTheirPadNote)
{
    auto song = test::patternSong();
    auto part = test::midiTrack("snare");
    part.sharedKitOwnerID = "kit";
    // The track becomes a drum part of kit "kit" that accepts only pitch 38.
    part.padNote = 38;
    song.tracks.push_back(part);
    auto kicks = makePattern("kicks", 3840);
    kicks.notes = { patternNote(0, 10, 36), patternNote(960, 10, 36) };
    auto mixed = makePattern("mixed", 3840);
    mixed.notes = { patternNote(0, 10, 36), patternNote(960, 10, 37) };
    song.patterns = { kicks, mixed };
    auto placed = makeClip("c", "kicks", 0, 3840);
    // Every note of kicks is 36, and transpose 2 puts it on 38, the pad note, so the placement
    // passes; after switching to mixed, its 37 sounds as 39 and is refused.
    placed.transpose = 2;
    song.tracks[1].midiClips.push_back(placed);
    EXPECT_EQ(validationOf(song), "");

    song.tracks[1].midiClips[0].patternId = "mixed";
    EXPECT_EQ(validationOf(song), "This drum part accepts its named pad note only.");
}

TEST(PatternValidation, TransposeLimitFollowsTheHighestPitch)
{
    auto song = validSong();
    song.patterns[0].notes = { patternNote(0, 10, 115) };
    // 115 + 12 = 127 passes; raising the source to 116 gives 128 and fails.
    song.tracks[0].midiClips[0].transpose = 12;
    EXPECT_EQ(validationOf(song), "");
    song.patterns[0].notes[0].pitch = 116;
    EXPECT_EQ(validationOf(song),
              "Clip transposition would move source notes outside MIDI pitches 0\u2013127.");
}

TEST(PatternValidation, SongWideLimits)
{
    auto patterns = test::patternSong();
    for (int index = 0; index < 4096; ++index)
        patterns.patterns.push_back(makePattern("p" + std::to_string(index), 3840));
    EXPECT_EQ(validationOf(patterns), "");
    // The 4,097th pattern also breaks the id and length rules, yet only the count limit is
    // reported.
    patterns.patterns.push_back(makePattern("", 0));
    EXPECT_EQ(validationOf(patterns), "The project exceeds the 4096-pattern limit.")
        << "refused before any pattern is looked at";

    auto clips = test::patternSong(16);
    clips.tracks.push_back(test::midiTrack("t2"));
    clips.patterns.push_back(makePattern("p", 3840));
    for (int index = 0; index < 16'384; ++index)
        clips.tracks[index % 2].midiClips.push_back(makeClip("c" + std::to_string(index), "p", 0, 3840));
    EXPECT_EQ(validationOf(clips), "");
    clips.tracks[1].midiClips.push_back(makeClip("one-more", "p", 0, 3840));
    EXPECT_EQ(validationOf(clips), "The project exceeds the 16384 MIDI-clip limit.");

    auto items = test::patternSong();
    auto first = makePattern("a", 3840);
    first.notes.assign(600'000, patternNote(0, 10, 60));
    auto second = makePattern("b", 3840);
    second.notes.assign(399'999, patternNote(0, 10, 60));
    second.controllers.push_back(controllerEvent(0, 1, 1));
    auto third = makePattern("c", 0); // broken, but never reached when the total is crossed first
    items.patterns.push_back(std::move(first));
    items.patterns.push_back(std::move(second));
    EXPECT_EQ(validationOf(items), "");
    // 600,000 + 399,999 notes + 1 controller is exactly 1,000,000 items and passes; this
    // controller makes 1,000,001, and the broken third pattern is added behind it.
    items.patterns[1].controllers.push_back(controllerEvent(1, 1, 1));
    items.patterns.push_back(std::move(third));
    EXPECT_EQ(validationOf(items), "Pattern sources exceed the one-million item limit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
