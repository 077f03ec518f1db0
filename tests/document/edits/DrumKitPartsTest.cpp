/*
 * Tests splitDrumKitParts, which turns one drum kit track into one part track per played pad. Each
 * test builds the kit with kitSong, whose pattern placements are already expanded onto the track.
 * It then splits the kit and checks the new tracks, their derived patterns and clips, and what is
 * left of the kit. The refusal test makes one change per case, expands placements again, and
 * expects the named message with the song still equal to its copy. Other tests cover Drum mode and
 * Drum Rack kits, transposed clips, extra pads from DrumKitSplitOptions, id prefixes, and a kit
 * whose MIDI sits directly on the track.
 */
#include "document/edits/DrumKitParts.h"

#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::makePattern;
using test::midiTrack;
using test::patternNote;
using test::refusalOf;

// Ticks per 4/4 bar, so pattern "beat" is exactly one bar long and the snare at 960 falls on beat
// two.
constexpr std::int64_t bar = 3840;

// Track "drums" (a Drum Synth on channel 9, role 2) places pattern "beat" (hat 42, kick 36,
// snare 38 and a CC) at bar 0 through "beat-clip"; track "keys" follows it.
Song kitSong()
{
    auto song = test::patternSong();
    // The base song's tracks are dropped so the kit sits at index 0 and "keys" at index 1, which
    // the tests index directly.
    song.tracks.clear();
    auto beat = makePattern("beat", bar);
    beat.name = "Beat";
    // Kick 36 is played twice, at 0 and 1920, so the split yields three pads (36, 38 and 42) and
    // the kick part holds two notes.
    beat.notes = { patternNote(0, 120, 42, "hat"), patternNote(0, 120, 36, "kick"),
                   patternNote(960, 120, 38, "snare"), patternNote(1920, 120, 36, "kick-2") };
    // The CC gives the tests a controller to check is not carried into any part pattern.
    beat.controllers = { controllerEvent(0, 1, 10, "cc") };
    song.patterns = { beat };
    auto drums = midiTrack("drums");
    drums.instrument = test::drumSynth();
    drums.midiChannel = 9;
    drums.role = 2;
    // Starting at 4 lets the test see the split raise the revision by exactly one, to 5.
    drums.revision = 4;
    drums.midiClips = { makeClip("beat-clip", "beat", 0, bar) };
    song.tracks = { drums, midiTrack("keys") };
    // Expansion places the clip's pattern notes on the track, and the seed check later reads those
    // expanded notes.
    expandPatternPlacements(song);
    return song;
}

TEST(DrumKitParts, EveryPadThePatternsPlayGetsAPartRightAfterTheKit)
{
    auto song = kitSong();
    const auto before = song;
    // Empty options: only pads the patterns play get parts, and the ids are generated.
    const auto ids = splitDrumKitParts(song, "drums", {});
    ASSERT_EQ(ids.size(), 3u);
    // Two tracks plus three parts, with the parts inserted at indices 1 to 3, between the kit and
    // "keys".
    ASSERT_EQ(song.tracks.size(), 5u);
    EXPECT_EQ(song.tracks[4].id, "keys");
    std::vector<std::int32_t> pads;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const auto& part = song.tracks[i + 1];
        EXPECT_EQ(part.id, ids[i]);
        // rfind from position 0 matches only at the start, so this checks that the generated id
        // begins with "kit-".
        EXPECT_EQ(part.id.rfind("kit-", 0), 0u) << part.id;
        pads.push_back(part.padNote);
        EXPECT_EQ(part.sharedKitOwnerID, "drums");
        EXPECT_EQ(part.role, 2);
        EXPECT_EQ(part.midiChannel, 9);
        EXPECT_FLOAT_EQ(part.gain, 1.0f);
        EXPECT_EQ(part.outputTarget, "drums");
        // Parts carry no instrument of their own and send their output to the kit track.
        EXPECT_FALSE(part.instrument.has_value());
        ASSERT_EQ(part.midiClips.size(), 1u);
        const auto& clip = part.midiClips[0];
        EXPECT_EQ(clip.originTrackId, "drums");
        EXPECT_EQ(clip.originClipId, "beat-clip");
        const auto* pattern = song.findPattern(clip.patternId);
        ASSERT_NE(pattern, nullptr);
        // A derived pattern's name joins the part name and the source pattern name with a middle
        // dot, e.g. "Kick · Beat".
        EXPECT_EQ(pattern->name, part.name + " \u00b7 Beat");
        EXPECT_EQ(pattern->revision, 0u);
        EXPECT_TRUE(pattern->controllers.empty());
        for (const auto& note : pattern->notes)
            EXPECT_EQ(note.pitch, part.padNote);
    }
    // Parts are ordered by pad note, not by first appearance: hat 42 comes first in the pattern
    // yet last here.
    EXPECT_EQ(pads, (std::vector<std::int32_t> { 36, 38, 42 }));
    EXPECT_EQ(song.tracks[1].name, "Kick");
    EXPECT_EQ(song.tracks[2].name, "Snare");
    EXPECT_EQ(song.tracks[3].name, "Closed Hat");
    // The kick part's pattern receives both kick notes, at 0 and 1920.
    EXPECT_EQ(song.findPattern(song.tracks[1].midiClips[0].patternId)->notes.size(), 2u);

    const auto& kit = song.tracks[0];
    EXPECT_TRUE(kit.sharedKit);
    // The kit keeps its former clips as sharedKitSources, while all of its own MIDI is emptied.
    EXPECT_EQ(kit.sharedKitSources, before.tracks[0].midiClips);
    EXPECT_TRUE(kit.midiClips.empty() && kit.notes.empty() && kit.controllers.empty() && kit.phrases.empty());
    EXPECT_EQ(kit.revision, 5u);

    // Every note keeps the chance decisions it had on the kit.
    std::map<std::tuple<std::int64_t, std::int32_t>, std::uint32_t> seeds;
    // Keys are (start, pitch), which is unique for every note in this pattern, including the two
    // kicks at 0 and 1920.
    for (const auto& note : before.tracks[0].notes)
        seeds[{ note.start, note.pitch }] = noteSeed(before, before.tracks[0], note);
    std::size_t checked = 0;
    for (std::size_t i = 1; i <= 3; ++i)
        for (const auto& note : song.tracks[i].notes)
        {
            // The seed is computed against the part track and must match the one the same note had
            // on the kit.
            EXPECT_EQ(noteSeed(song, song.tracks[i], note), (seeds[{ note.start, note.pitch }]));
            ++checked;
        }
    // Two kicks, one snare and one hat make four; any fewer means notes were lost in the split.
    EXPECT_EQ(checked, 4u);
}

TEST(DrumKitParts, OnlyAnUnlockedSupportedDrumKitWithNotesCanBeSplit)
{
    // Shared text for every case refused because the track is not a supported kit.
    const std::string unsupported =
        "Split parts requires a Quillvane Drum Synth, Vuzuz Odi in Drum mode, or Drum Rack.";
    struct Case
    {
        const char* name;
        std::function<void(Song&)> prepare;
        std::string refusal;
    };
    const std::vector<Case> cases {
        { "missing", [](Song& s) { s.tracks[0].id = "other"; }, "Select an existing drum track." },
        { "poly synth",
          [](Song& s) { s.tracks[0].instrument->identifier = "quillvane.instrument.polysynth"; },
          unsupported },
        { "no instrument", [](Song& s) { s.tracks[0].instrument.reset(); }, unsupported },
        { "bypassed", [](Song& s) { s.tracks[0].instrument->bypassed = true; }, unsupported },
        { "audio track",
          [](Song& s)
          {
              s.tracks[0].midiClips.clear();
              s.tracks[0].notes.clear();
              s.tracks[0].phrases.clear();
              s.tracks[0].trackKind = 1;
          },
          unsupported },
        { "drum part",
          [](Song& s)
          {
              // A track that is already a part of another owner is refused as unsupported, even
              // though all its notes hit its own pad.
              s.tracks[0].sharedKitOwnerID = "keys";
              s.tracks[0].padNote = 36;
              erase_if(s.patterns[0].notes, [](const Note& note) { return note.pitch != 36; });
          },
          unsupported },
        { "locked", [](Song& s) { s.tracks[0].locked = true; },
          "Unlock or unfreeze the drum kit before splitting." },
        { "locked section",
          [](Song& s)
          {
              // A locked section refuses the whole-kit split.
              Section section;
              section.id = "s";
              section.bars = 16;
              section.locked = true;
              s.sections = { section };
          },
          "Unlock sections before splitting a whole kit." },
        { "locked clip", [](Song& s) { s.tracks[0].midiClips[0].locked = true; },
          "Unlock drum clips before splitting." },
        { "locked note", [](Song& s) { s.patterns[0].notes[0].locked = true; },
          "Unlock drum notes before splitting." },
        { "no notes", [](Song& s) { s.patterns[0].notes.clear(); },
          "Enter a drum pattern before splitting its parts." },
        { "outside the synth pads", [](Song& s) { s.patterns[0].notes[0].pitch = 60; },
          "The synth kit uses MIDI notes 36\u201351. Correct notes outside its pad range before separating "
          "parts." },
        { "62 tracks",
          [](Song& s)
          {
              // Sixty extra tracks bring the song to 62, and three parts would make 65, over the
              // 64 named in the message.
              for (int i = 0; i < 60; ++i)
                  s.tracks.push_back(midiTrack("t" + std::to_string(i)));
          },
          "The split would exceed 64 tracks. Remove unused tracks first." },
    };
    for (const auto& c : cases)
    {
        auto song = kitSong();
        c.prepare(song);
        // Placements are expanded again so the track's notes reflect what prepare changed.
        expandPatternPlacements(song);
        const auto before = song;
        EXPECT_EQ(refusalOf([&] { (void)splitDrumKitParts(song, "drums", {}); }), c.refusal) << c.name;
        // A refusal must leave the song exactly as it was before the call.
        EXPECT_EQ(song, before) << c.name;
    }

    auto owner = kitSong();
    (void)splitDrumKitParts(owner, "drums", {});
    // After one split the track is a shared kit owner, and splitting it again is refused as
    // unsupported.
    EXPECT_EQ(refusalOf([&] { (void)splitDrumKitParts(owner, "drums", {}); }), unsupported)
        << "already a kit owner";

    auto sixtyOne = kitSong();
    // Boundary case: 2 + 59 tracks plus three parts reach exactly 64, which is allowed.
    for (int i = 0; i < 59; ++i)
        sixtyOne.tracks.push_back(midiTrack("t" + std::to_string(i)));
    EXPECT_EQ(splitDrumKitParts(sixtyOne, "drums", {}).size(), 3u);
    EXPECT_EQ(sixtyOne.tracks.size(), 64u);
}

TEST(DrumKitParts, DrumModeAndDrumRackKitsSplitTooARackBeyondTheSynthPads)
{
    auto drumMode = kitSong();
    // Only the instrument identifier changes, and Drum mode splits into the same three pads.
    drumMode.tracks[0].instrument->identifier = tests::drumModeIdentifier;
    EXPECT_EQ(splitDrumKitParts(drumMode, "drums", {}).size(), 3u);

    auto rack = kitSong();
    // This kit has no instrument, only a sampler with pads, and unlike the synth it accepts pad
    // 60, outside 36–51.
    rack.tracks[0].instrument.reset();
    SamplerState sampler;
    sampler.type = 1;
    for (const auto note : { 36, 38, 42, 60 })
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = "Pad " + std::to_string(note);
        sampler.pads.push_back(pad);
    }
    // Pad index 1 is note 38, and its zone output names the routing node "bus" added below.
    sampler.pads[1].zone.output = "bus";
    rack.tracks[0].sampler = sampler;
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    rack.routingNodes.push_back(bus);
    // A note on pad 60, outside the synth range, which this kit accepts and turns into a fourth
    // part.
    rack.patterns[0].notes.push_back(patternNote(2880, 120, 60, "low"));
    expandPatternPlacements(rack);
    const auto ids = splitDrumKitParts(rack, "drums", {});
    ASSERT_EQ(ids.size(), 4u);
    // Pad 60 sorts last, at track index 4, and its part takes the pad's name.
    EXPECT_EQ(rack.tracks[4].padNote, 60);
    EXPECT_EQ(rack.tracks[4].name, "Pad 60");
    EXPECT_EQ(rack.tracks[2].outputTarget, "bus") << "a pad with its own output keeps feeding it";
    EXPECT_EQ(rack.tracks[1].outputTarget, "drums");
}

TEST(DrumKitParts, ATransposedClipGivesItsPadThePatternsUntransposedNotes)
{
    auto song = kitSong();
    song.tracks[0].midiClips[0].transpose = 2; // plays 44, 38, 40
    expandPatternPlacements(song);
    (void)splitDrumKitParts(song, "drums", {});
    std::vector<std::int32_t> pads;
    for (std::size_t i = 1; i <= 3; ++i)
        pads.push_back(song.tracks[i].padNote);
    // Pads follow the sounding pitches: 36+2, 38+2 and 42+2, sorted, give 38, 40 and 44.
    EXPECT_EQ(pads, (std::vector<std::int32_t> { 38, 40, 44 }));
    const auto& part = song.tracks[1];
    // The part's clip keeps the transpose, so its derived pattern stores the untransposed 36 and
    // expansion plays it at 38.
    EXPECT_EQ(part.midiClips[0].transpose, 2);
    const auto& derived = *song.findPattern(part.midiClips[0].patternId);
    ASSERT_EQ(derived.notes.size(), 2u);
    EXPECT_EQ(derived.notes[0].pitch, 36);
    EXPECT_EQ(part.notes.size(), 2u);
    EXPECT_EQ(part.notes[0].pitch, 38);
}

TEST(DrumKitParts, ExtraPadsGetEmptyPartsAndClipsOnlyWhenAskedTo)
{
    DrumKitSplitOptions options;
    // The pattern does not play 40 but already plays 36, so only 40 adds a part. That makes four
    // in total, sorted 36, 38, 40, 42, which puts 40 at index 3.
    options.padNotes = { 40, 36 };
    auto without = kitSong();
    const auto ids = splitDrumKitParts(without, "drums", options);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(without.tracks[3].padNote, 40);
    // Without keepEmptyParts, the unplayed pad's part gets no clip, and no pattern is added for
    // it.
    EXPECT_TRUE(without.tracks[3].midiClips.empty());
    const auto patterns = without.patterns.size();

    options.keepEmptyParts = true;
    auto with = kitSong();
    (void)splitDrumKitParts(with, "drums", options);
    ASSERT_EQ(with.tracks[3].midiClips.size(), 1u);
    EXPECT_TRUE(with.findPattern(with.tracks[3].midiClips[0].patternId)->notes.empty());
    EXPECT_EQ(with.patterns.size(), patterns + 1);
}

TEST(DrumKitParts, APrefixNumbersTheNewIdsInTheOrderTheyAreMade)
{
    auto song = kitSong();
    DrumKitSplitOptions options;
    options.idPrefix = "template-drum-part-";
    const auto ids = splitDrumKitParts(song, "drums", options);
    // Each part uses three consecutive numbers (track, pattern, clip), so the track ids step by
    // three: 1, 4, 7.
    EXPECT_EQ(ids, (std::vector<std::string> { "template-drum-part-1", "template-drum-part-4",
                                               "template-drum-part-7" }));
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& part = song.tracks[i + 1];
        // Part i's track takes n, its pattern n+1 and its clip n+2; for i = 1 that gives 4, 5 and
        // 6.
        const auto n = 3 * i + 1;
        EXPECT_EQ(part.midiClips[0].patternId, "template-drum-part-" + std::to_string(n + 1));
        EXPECT_EQ(part.midiClips[0].id, "template-drum-part-" + std::to_string(n + 2));
    }

    auto taken = kitSong();
    // Giving "keys" the prefix's first id forces the generator to skip 1 and start at 2.
    taken.tracks[1].id = "template-drum-part-1";
    const auto skipped = splitDrumKitParts(taken, "drums", options);
    EXPECT_EQ(skipped[0], "template-drum-part-2") << "an id the song uses is skipped";
}

TEST(DrumKitParts, AKitThatKeepsItsMidiDirectlyIsConvertedFirst)
{
    // No patterns or clips: the kit's notes sit directly on the track.
    Song song;
    song.arrangementBars = 4;
    auto drums = midiTrack("drums");
    drums.instrument = test::drumSynth();
    drums.notes = { patternNote(0, 120, 36), patternNote(960, 120, 38) };
    song.tracks = { drums };
    const auto ids = splitDrumKitParts(song, "drums", {});
    ASSERT_EQ(ids.size(), 2u);
    // The loose notes become a clip first, and the kit then keeps that clip as its source.
    EXPECT_FALSE(song.tracks[0].sharedKitSources.empty());
    EXPECT_EQ(song.tracks[1].notes.size(), 1u);
    EXPECT_EQ(song.tracks[2].notes.size(), 1u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
