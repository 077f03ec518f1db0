/*
 * Tests the multi-track side of MIDI take recording. It covers checking that each pass names one
 * distinct destination, merging kit-wide controller and pitch-bend streams across armed drum pads,
 * building a standalone recovery song from takes, and placing a whole set of takes into a target
 * song. Every pass comes from the local take helper as a one-bar capture starting at takeBar.
 * Outcomes are read through tests::refusal, which yields "accepted" when nothing throws. Placement
 * refusals are checked to leave the target equal to its copy, so a set is kept whole or not at
 * all.
 */
#include "recording/takes/RecordedMidiTakes.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::takeBar;
using testing::takeBend;
using testing::takeController;
using testing::takeNote;
using testing::trackWithId;

class RecordedMidiTakesTest : public ::testing::Test
{
    testing::ScopedProjectCheckRules rules;
};

// Every pass built here spans the same range, takeBar to 2 * takeBar, so cases differ only in
// destination and events.
CapturedMidiPass take(std::string trackId, std::vector<Note> notes,
                      std::vector<ControllerEvent> controllers = {}, std::vector<AutomationPoint> bends = {})
{
    CapturedMidiPass pass;
    pass.trackId = std::move(trackId);
    pass.midi = CapturedMidi { std::move(notes), std::move(controllers), std::move(bends) };
    pass.startTick = takeBar;
    pass.endTick = 2 * takeBar;
    return pass;
}

// A pass with a destination but no events. Placement skips such passes and recovery leaves their
// tracks out.
CapturedMidiPass emptyTake(std::string trackId)
{
    return take(std::move(trackId), {});
}

// The kit song with the kit's owner feeding the bus "drums", which sends to the return "verb" and
// plays into "far"; an unrelated track "keys" plays into "other". Sections, markers, chords, a
// loop and an automation lane stand for the music a recovery song leaves out.
Song recoverySong()
{
    Song song = testing::takeKitSong();
    song.routingNodes = { tests::routingNode("drums"), tests::routingNode("verb", 1),
                          tests::routingNode("far"), tests::routingNode("other") };
    // The drums node leads straight to far and to verb through its send, so both lie on the kit's
    // sound path while other does not.
    song.routingNodes[0].outputTarget = "far";
    song.routingNodes[0].sends = { tests::makeSend("drums-send", "verb") };
    trackWithId(song, "kit").outputTarget = "drums";
    Track keys = test::midiTrack("keys");
    keys.instrument = testing::takeInstrument("keys-synth");
    keys.outputTarget = "other";
    song.tracks.push_back(keys);
    // Every track is muted, and the snare is also soloed and locked, so the recovery test can see
    // which of these flags are cleared.
    for (auto& track : song.tracks)
        track.mute = true;
    trackWithId(song, "snare").solo = true;
    trackWithId(song, "snare").locked = true;
    Section verse;
    verse.id = "verse";
    verse.name = "Verse";
    verse.bars = 4;
    song.sections.push_back(verse);
    Marker marker;
    marker.id = "marker";
    marker.name = "Drop";
    song.markers.push_back(marker);
    song.loopRange = TimelineLoopRange { 0, takeBar };
    return song;
}

// Collects track ids in song order, for comparing the recovery song's track list.
std::vector<std::string> trackIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const auto& track : song.tracks)
        ids.push_back(track.id);
    return ids;
}

TEST_F(RecordedMidiTakesTest, DestinationsMustBeNamedOnceEachBeforeAnythingElse)
{
    const Song song = testing::takeSong();
    const std::string missing = "A recorded MIDI destination is missing. All takes are retained.";
    const std::string duplicate =
        "A MIDI recording group contains a duplicate destination. All takes are retained.";
    // An empty id counts as missing. A repeated id is a duplicate even when one pass is empty or
    // its track no longer exists, so duplicates are found before any track lookup.
    const struct
    {
        const char* what;
        std::vector<CapturedMidiPass> takes;
        std::string refusal;
    } cases[] = {
        { "no id", { take("lead", { takeNote(4000, 100) }), emptyTake("") }, missing },
        { "twice, once empty", { take("lead", { takeNote(4000, 100) }), emptyTake("lead") }, duplicate },
        { "twice, both on a track that is gone",
          { emptyTake("gone"), take("gone", { takeNote(4000, 100) }) },
          duplicate },
        { "once each", { take("lead", {}), take("keys", {}) }, "accepted" },
    };
    for (const auto& c : cases)
    {
        // checkTakeDestinations on its own must give the same verdict the two entry points give
        // below.
        EXPECT_EQ(tests::refusal([&] { checkTakeDestinations(c.takes); }), c.refusal) << c.what;
        if (c.refusal != "accepted")
        {
            // For refused sets, recovery and placement both fail with the destination message
            // rather than any later check.
            EXPECT_EQ(tests::refusal([&] { (void)insertRecordedMidiTakes(song, c.takes, takeBar); }),
                      c.refusal);
            Song target = song;
            // Placement takes the target to change and the song the takes were recorded in as
            // separate arguments.
            EXPECT_EQ(tests::refusal([&] { (void)placeRecordedMidiTakes(target, song, c.takes, takeBar); }),
                      c.refusal);
            EXPECT_TRUE(target == song);
        }
    }
}

TEST_F(RecordedMidiTakesTest, OnlyEmptyTakesRecoverNothingAndPlaceNothing)
{
    const Song song = testing::takeSong();
    const std::vector<CapturedMidiPass> takes { emptyTake("lead"), emptyTake("keys") };
    // Recovery treats a set with no events as an error. Placement instead returns an empty list
    // and leaves the target as it was.
    EXPECT_EQ(tests::refusal([&] { (void)insertRecordedMidiTakes(song, takes, takeBar); }),
              "There are no recorded MIDI events to recover.");
    Song target = song;
    EXPECT_TRUE(placeRecordedMidiTakes(target, song, takes, takeBar).empty());
    EXPECT_TRUE(target == song);
}

TEST_F(RecordedMidiTakesTest, KitWideExpressionStaysOnTheFirstPadOrRefusesTheSet)
{
    const Song song = testing::takeKitSong();
    // Each pad pass carries one note on its own pitch, 36 for the kick and 38 for the snare, so
    // only the shared expression differs between cases.
    const auto kick = [](std::vector<ControllerEvent> controllers, std::vector<AutomationPoint> bends = {})
    { return take("kick", { takeNote(4000, 100, 36) }, std::move(controllers), std::move(bends)); };
    const auto snare = [](std::vector<ControllerEvent> controllers, std::vector<AutomationPoint> bends = {})
    { return take("snare", { takeNote(4100, 100, 38) }, std::move(controllers), std::move(bends)); };
    // Two modulation points given out of tick order. The second case swaps them on the snare and
    // they are still treated as the same curve.
    const std::vector<ControllerEvent> modulation { takeController(4200, 1, 10), takeController(4000, 1, 5) };
    // Controller 0 carries the bank select. A snare stream holding only that event differs from
    // the kick's two-event stream and is refused as ordered.
    const std::vector<ControllerEvent> bank { takeController(3900, 0, 1), takeController(4000, 1, 5) };
    const std::string conflicting =
        "Armed pads recorded conflicting shared-kit controller streams. All takes are "
        "retained; recover them separately or resolve the kit-wide control before "
        "keeping them together.";
    const std::string ordered = "Armed pads recorded conflicting ordered shared-kit controller streams. Bank "
                                "select, RPN/NRPN, data entry "
                                "and reset messages cannot be reordered or merged between inputs. All takes "
                                "are retained for separate "
                                "recovery.";
    const std::string bend = "Armed pads recorded conflicting shared-kit pitch-bend streams. All takes are "
                             "retained; recover them separately rather than choosing one pad's expression.";
    const std::string reset =
        "A shared-kit reset conflicts with another armed pad's expression. All takes are "
        "retained for separate recovery.";
    // NaN never equals itself, so two NaN bend streams that look identical still conflict.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    const struct
    {
        const char* what;
        std::vector<CapturedMidiPass> takes;
        std::string refusal;
        // Expected event counts per pad after merging. Shared expression is kept on one pad and
        // removed from the other.
        std::size_t kickControllers;
        std::size_t snareControllers;
        std::size_t kickBends;
        std::size_t snareBends;
    } cases[] = {
        // Given snare first: the kick sorts first and keeps the curve.
        { "one modulation curve", { snare(modulation), kick(modulation) }, "accepted", 2, 0, 0, 0 },
        { "the same curve in another order",
          { snare({ modulation[1], modulation[0] }), kick(modulation) },
          "accepted",
          2,
          0,
          0,
          0 },
        { "volume differs",
          { kick({ takeController(4000, 7, 100) }), snare({ takeController(4000, 7, 90) }) },
          conflicting,
          0,
          0,
          0,
          0 },
        { "volume on one pad only",
          { kick({ takeController(4000, 7, 100) }), snare({}) },
          "accepted",
          1,
          0,
          0,
          0 },
        { "a bank select in differing streams", { kick(bank), snare({ bank[0] }) }, ordered, 0, 0, 0, 0 },
        { "identical streams with a bank select", { kick(bank), snare(bank) }, "accepted", 2, 0, 0, 0 },
        { "a reset alone", { kick({ takeController(4000, 121, 0) }), snare({}) }, "accepted", 1, 0, 0, 0 },
        { "a reset beside another pad's bend",
          { kick({ takeController(4000, 121, 0) }), snare({}, { takeBend(4000, 9000) }) },
          reset,
          0,
          0,
          0,
          0 },
        { "the same bend",
          { snare({}, { takeBend(4000, 9000) }), kick({}, { takeBend(4000, 9000) }) },
          "accepted",
          0,
          0,
          1,
          0 },
        { "a bend one tick apart",
          { kick({}, { takeBend(4000, 9000) }), snare({}, { takeBend(4001, 9000) }) },
          bend,
          0,
          0,
          0,
          0 },
        { "a bend of another value",
          { kick({}, { takeBend(4000, 9000) }), snare({}, { takeBend(4000, 9001) }) },
          bend,
          0,
          0,
          0,
          0 },
        { "a bend that is not a number",
          { kick({}, { takeBend(4000, nan) }), snare({}, { takeBend(4000, nan) }) },
          bend,
          0,
          0,
          0,
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<CapturedMidiPass> merged;
        // When a case is refused, the merge result is not inspected further.
        ASSERT_EQ(tests::refusal([&] { merged = mergeSharedKitTakes(song, c.takes); }), c.refusal);
        if (c.refusal != "accepted")
            continue;
        // The merge keeps the input order of passes and leaves their notes alone; only controllers
        // and bends move.
        ASSERT_EQ(merged.size(), c.takes.size());
        for (std::size_t i = 0; i < merged.size(); ++i)
        {
            EXPECT_EQ(merged[i].trackId, c.takes[i].trackId);
            EXPECT_EQ(merged[i].midi.notes, c.takes[i].midi.notes);
            const bool isKick = merged[i].trackId == "kick";
            // The counts show which pad kept the shared stream: the kick, even when the snare was
            // listed first.
            EXPECT_EQ(merged[i].midi.controllers.size(), isKick ? c.kickControllers : c.snareControllers);
            EXPECT_EQ(merged[i].midi.pitchBends.size(), isKick ? c.kickBends : c.snareBends);
        }
    }
}

TEST_F(RecordedMidiTakesTest, TracksOutsideAKitKeepTheirOwnExpression)
{
    const Song song = testing::takeSong();
    const std::vector<CapturedMidiPass> takes {
        take("lead", { takeNote(4000, 100) }, { takeController(4000, 7, 100), takeController(4100, 121, 0) }),
        take("keys", { takeNote(4000, 100) }, { takeController(4000, 7, 50) }, { takeBend(4000, 100) }),
    };
    // Tracks outside a kit keep every event, including a reset and a bend, with nothing merged
    // between them.
    const auto merged = mergeSharedKitTakes(song, takes);
    EXPECT_EQ(merged[0].midi.controllers, takes[0].midi.controllers);
    EXPECT_EQ(merged[1].midi.controllers, takes[1].midi.controllers);
    EXPECT_EQ(merged[1].midi.pitchBends, takes[1].midi.pitchBends);

    // A destination track that no longer exists is refused by the merge itself.
    EXPECT_EQ(
        tests::refusal([&] { (void)mergeSharedKitTakes(song, { take("gone", { takeNote(4000, 100) }) }); }),
        "The armed MIDI track no longer exists. The take is retained for recovery.");
}

TEST_F(RecordedMidiTakesTest, TheRecoverySongOfAPadTakeHoldsItsKitAndSoundPathOnly)
{
    const Song source = recoverySong();
    // The kick pass has a note while the keys pass is empty, so only the kit's tracks reach the
    // recovery song.
    const auto recovered = insertRecordedMidiTakes(
        source, { take("kick", { takeNote(4000, 100, 36) }), emptyTake("keys") }, takeBar);

    EXPECT_EQ(recovered.title, "Recorded MIDI takes");
    // The kit owner and both pads come across, the snare included even though it recorded nothing;
    // keys drops out.
    EXPECT_EQ(trackIds(recovered), (std::vector<std::string> { "kit", "kick", "snare" }));
    std::vector<std::string> nodes;
    for (const auto& node : recovered.routingNodes)
        nodes.push_back(node.id);
    // drums, verb and far are the nodes the kit reaches. other, fed only by keys, is dropped.
    EXPECT_EQ(nodes, (std::vector<std::string> { "drums", "verb", "far" }));
    EXPECT_TRUE(recovered.sections.empty());
    EXPECT_TRUE(recovered.markers.empty());
    EXPECT_TRUE(recovered.chords.empty());
    EXPECT_FALSE(recovered.loopRange.has_value());
    // The arrangement keeps the source's bar count even though sections, markers, chords and the
    // loop are removed.
    EXPECT_EQ(recovered.arrangementBars, source.arrangementBarCount());

    const auto& kit = *recovered.findTrack("kit");
    const auto& kick = *recovered.findTrack("kick");
    const auto& snare = *recovered.findTrack("snare");
    // Mute is cleared on the owner and on the pad that recorded.
    EXPECT_FALSE(kit.mute);
    EXPECT_FALSE(kick.mute);
    EXPECT_TRUE(snare.mute) << "a pad that recorded nothing keeps its mute";
    for (const auto* track : { &kit, &kick, &snare })
    {
        EXPECT_FALSE(track->solo);
        EXPECT_FALSE(track->locked);
        // Links to shared kit sources are emptied in the recovered tracks.
        EXPECT_TRUE(track->sharedKitSources.empty());
    }
    ASSERT_EQ(kick.midiClips.size(), 1u);
    EXPECT_TRUE(snare.midiClips.empty());
    ASSERT_EQ(recovered.patterns.size(), 1u);
    EXPECT_EQ(recovered.patterns[0].id, kick.midiClips[0].patternId);
    ASSERT_EQ(recovered.patterns[0].notes.size(), 1u);
    EXPECT_EQ(recovered.patterns[0].notes[0].pitch, 36);
}

TEST_F(RecordedMidiTakesTest, RecoveryRefusesTracksThatCannotHoldATake)
{
    Song source = recoverySong();
    // An audio track, built with kind 1, serves as a destination that is not MIDI.
    source.tracks.push_back(testing::plainTrack("audio", 1));
    const std::string refused = "Recover a MIDI take on its instrument track or named drum part.";
    const struct
    {
        const char* trackId;
        std::string refusal;
    } cases[] = {
        { "kit", refused },
        { "audio", refused },
        { "gone", "The armed MIDI track no longer exists. The take is retained for recovery." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tests::refusal(
                      [&] {
                          (void)insertRecordedMidiTakes(source, { take(c.trackId, { takeNote(4000, 100) }) },
                                                        takeBar);
                      }),
                  c.refusal)
            << c.trackId;

    // An auxiliary owner is refused with the same message as the kit owner and the audio track.
    Song marked = recoverySong();
    trackWithId(marked, "keys").auxiliaryOwner = true;
    EXPECT_EQ(
        tests::refusal(
            [&]
            { (void)insertRecordedMidiTakes(marked, { take("keys", { takeNote(4000, 100) }) }, takeBar); }),
        refused);
}

TEST_F(RecordedMidiTakesTest, PlacingKeepsEveryTakeOrNone)
{
    const Song song = testing::takeSong();
    Song target = song;
    // The empty keys pass listed first yields no placement, so the lead's placement is the only
    // entry.
    const auto placements = placeRecordedMidiTakes(
        target, song, { emptyTake("keys"), take("lead", { takeNote(4000, 100) }) }, takeBar);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].trackId, "lead");
    // trackIndex is the lead's position in the target song.
    EXPECT_EQ(placements[0].trackIndex, 0);
    // Finds the placed clip on the lead track by the returned clip id.
    const auto* clip = [&]() -> const MidiClip*
    {
        for (const auto& candidate : target.findTrack("lead")->midiClips)
            if (candidate.id == placements[0].clipId)
                return &candidate;
        return nullptr;
    }();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->patternId, placements[0].patternId);
    EXPECT_EQ(clip->start, takeBar);

    // The keys track was locked meanwhile: its take cannot be kept, so the lead's is not kept either.
    Song lockedTarget = song;
    trackWithId(lockedTarget, "keys").locked = true;
    const Song before = lockedTarget;
    // Only the fact of a refusal is checked here, not its text.
    EXPECT_NE(tests::refusal(
                  [&]
                  {
                      (void)placeRecordedMidiTakes(
                          lockedTarget, song,
                          { take("lead", { takeNote(4000, 100) }), take("keys", { takeNote(4000, 100) }) },
                          takeBar);
                  }),
              "accepted");
    // The lead pass comes first and its track is not locked, yet the target still equals its copy.
    EXPECT_TRUE(lockedTarget == before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
