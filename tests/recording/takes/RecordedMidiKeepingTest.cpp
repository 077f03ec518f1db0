/*
 * Table-driven tests for keepRecordedMidiTake, which writes captured notes, controllers and pitch
 * bend into a target song after checking it against the song as it was when the take began, and
 * for pedalMaySustainInto. Each KeepCase builds a base song, applies its `before` edits there,
 * copies it to a target and applies its `during` edits to the copy. It then runs
 * keepRecordedMidiTake and compares the thrown message, or "accepted", with the expected text. An
 * accepted case must place the take on a real track and pattern. A refused case must leave the
 * target exactly as it was. The helpers build the lead's existing pattern, two-bar patterns,
 * automation lanes and a freeze render.
 */
#include "recording/takes/RecordedMidiKeeping.h"

#include "document/mixer/TrackFreeze.h"
#include "document/model/Song.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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
using testing::takeSong;
using testing::trackWithId;

// Short aliases that keep the case tables readable.
constexpr auto sameTrack = RecordedTakeMode::sameTrack;
constexpr auto newTrack = RecordedTakeMode::newTrack;

// The armed track "lead" plays `pattern` from tick 0 with one clip as long as the pattern.
void leadPlays(Song& song, MidiPattern pattern, bool lockedClip = false)
{
    // The fixed id ties the new clip to this pattern, and the clip spans the whole pattern from
    // tick 0.
    pattern.id = "lead-pattern";
    pattern.name = "Lead pattern";
    auto clip = test::makeClip("lead-clip", pattern.id, 0, pattern.length);
    clip.locked = lockedClip;
    song.patterns.push_back(std::move(pattern));
    trackWithId(song, "lead").midiClips.push_back(clip);
    // Rebuilt after the clip is added so the song passes the keeping check that refuses stale
    // pattern views, as the "stale performance" case shows.
    expandPatternPlacements(song);
}

// Builds a pattern two takeBar bars long holding the given notes and controllers.
MidiPattern twoBars(std::vector<Note> notes, std::vector<ControllerEvent> controllers = {})
{
    MidiPattern pattern;
    pattern.length = 2 * takeBar;
    // Ids are given by position (n0, n1, … and c0, c1, …), so each event in one pattern has a
    // distinct id.
    for (std::size_t index = 0; index < notes.size(); ++index)
        notes[index].id = "n" + std::to_string(index);
    for (std::size_t index = 0; index < controllers.size(); ++index)
        controllers[index].id = "c" + std::to_string(index);
    pattern.notes = std::move(notes);
    pattern.controllers = std::move(controllers);
    return pattern;
}

// A takeNote flagged locked, used where a take must not overlap or sustain protected music.
Note lockedNote(std::int64_t start, std::int64_t length)
{
    auto note = takeNote(start, length);
    note.locked = true;
    return note;
}

// tests::makeLane builds the lane; the controller number and read mode are set afterwards because
// the lane filters below depend on both.
void addLane(Song& song, const char* id, const char* target, AutomationTarget kind, std::int32_t controller,
             AutomationReadMode mode, std::vector<AutomationPoint> points)
{
    auto lane = tests::makeLane(id, target, kind, std::move(points));
    lane.controllerNumber = controller;
    lane.readMode = mode;
    song.automationLanes.push_back(lane);
}

// A stereo asset at 8000 Hz of constant 0.25 samples, long enough to cover the arrangement up to
// its end tick.
std::shared_ptr<const AudioAsset> freezeRender(const Song& song)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "render";
    asset->name = "Freeze render";
    asset->sampleRate = 8000;
    asset->channels = 2;
    // For example, an arrangement that ends 2 seconds in gives 16000 frames, and the next line
    // then holds 32000 floats, two per frame.
    const auto frames = static_cast<std::size_t>(secondsAtTick(song, arrangementEndTick(song)) * 8000.0);
    asset->floatSamples.assign(frames * 2, 0.25f);
    return asset;
}

// One table row; the defaults are takeSong, no edits, "lead" armed, same-track mode and an
// expected "accepted".
struct KeepCase
{
    const char* name;
    std::function<Song()> song = takeSong;
    std::function<void(Song&)> before = [](Song&) {}; // made before the take began
    std::function<void(Song&)> during = [](Song&) {}; // made while it was recorded
    const char* armed = "lead";
    CapturedMidi take;
    RecordedTakeMode mode = sameTrack;
    // "accepted" is the result tests::failure gives when nothing is thrown; any other text is the
    // expected refusal message.
    const char* refusal = "accepted";
};

class RecordedMidiKeepingTest : public ::testing::Test
{
protected:
    void run(const std::vector<KeepCase>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // base stands for the song at the moment the take began.
            Song base = c.song();
            c.before(base);
            // target receives the `during` edits, so the keep call sees what changed while
            // recording.
            Song target = base;
            c.during(target);
            // A snapshot of the target before the call, used to prove that a refusal wrote
            // nothing.
            const Song input = target;
            RecordedMidiPlacement placement;
            EXPECT_EQ(tests::failure(
                          [&]
                          {
                              // The take is handed over as its three separate event lists, with
                              // takeBar and the case's mode.
                              placement = keepRecordedMidiTake(target, base, c.armed, c.take.notes,
                                                               c.take.controllers, c.take.pitchBends, takeBar,
                                                               c.mode);
                          }),
                      c.refusal);
            if (std::string(c.refusal) == "accepted")
            {
                EXPECT_GE(placement.trackIndex, 0);
                // The returned pattern id must name a pattern that really exists in the target.
                EXPECT_NE(target.findPattern(placement.patternId), nullptr);
            }
            else
                EXPECT_TRUE(target == input);
        }
    }

private:
    testing::ScopedProjectCheckRules rules;
};

// One note at tick 4000, 100 ticks long; most cases below reuse it.
const CapturedMidi oneNote = testing::notesTake({ takeNote(4000, 100) });
// A single controller 7 event with value 100 at tick 4000 and no notes.
const CapturedMidi oneController { {}, { takeController(4000, 7, 100) }, {} };

TEST_F(RecordedMidiKeepingTest, DestinationMustBeAnEditableUnchangedInstrumentTrack)
{
    // Mode 2 is not a named RecordedTakeMode. An armed id that is unknown or removed during the
    // take is refused, and so is a send level changed mid-take. Audio, non-editable, frozen and
    // locked tracks are refused even in newTrack mode. A split kit owner and a pattern edited
    // without refreshing the views are refused. Legacy track notes block only a same-track take:
    // the same take onto a new track is accepted. A note at tick 100 is refused by placement, and
    // keeping reports that message unchanged.
    run({
        { .name = "plain take on an empty track", .take = oneNote },
        { .name = "unsupported mode",
          .take = oneNote,
          .mode = static_cast<RecordedTakeMode>(2),
          .refusal = "Choose a supported recorded-take destination." },
        { .name = "armed track unknown",
          .armed = "gone",
          .take = oneNote,
          .refusal = "The armed MIDI track no longer exists. The take is retained for recovery." },
        { .name = "armed track removed during the take",
          .during = [](Song& s) { s.tracks.erase(s.tracks.begin()); },
          .take = oneNote,
          .refusal = "The armed MIDI track no longer exists. The take is retained for recovery." },
        { .name = "send changed during the take",
          .during = [](Song& s) { trackWithId(s, "lead").sends[0].level = 0.1f; },
          .take = oneNote,
          .refusal =
              "The armed track or a downstream sound source changed during this take. The take is retained "
              "for recovery." },
        { .name = "audio track",
          .before = [](Song& s) { s.tracks.push_back(test::audioTrack("audio")); },
          .armed = "audio",
          .take = oneNote,
          .refusal = "Keep this take on an editable MIDI instrument track." },
        { .name = "not editable",
          .before = [](Song& s) { trackWithId(s, "lead").auxiliaryOwner = true; },
          .take = oneNote,
          .mode = newTrack,
          .refusal = "Keep this take on an editable MIDI instrument track." },
        { .name = "frozen",
          .before =
              [](Song& s)
          {
              // Freezes "keys" in the base song, so arming "keys" must be refused even when the
              // take would go onto a new track.
              const Song rendered = s;
              (void)applyTrackFreeze(s, rendered, "keys", freezeRender(s));
          },
          .armed = "keys",
          .take = oneNote,
          .mode = newTrack,
          .refusal = "Unfreeze the armed instrument before keeping this take. The take is retained." },
        { .name = "locked",
          .before = [](Song& s) { trackWithId(s, "lead").locked = true; },
          .take = oneNote,
          .mode = newTrack,
          .refusal = "Unlock the armed MIDI track before keeping the retained take." },
        { .name = "split kit owner",
          .song = testing::takeKitSong,
          .armed = "kit",
          .take = oneNote,
          .refusal =
              "Record on a named drum part or restore the kit's original MIDI first. The take is retained." },
        { .name = "stale performance",
          .before = [](Song& s) { s.findPattern("keys-pattern")->notes[0].pitch = 62; },
          .take = oneNote,
          .refusal =
              "Refresh the project's MIDI pattern views before keeping this take. Existing music and the "
              "retained take were not changed." },
        { .name = "legacy MIDI",
          .before = [](Song& s) { trackWithId(s, "lead").notes.push_back(takeNote(0, 10)); },
          .take = oneNote,
          .refusal =
              "Convert this track's legacy MIDI to patterns before keeping a same-track take. The take is "
              "retained." },
        { .name = "legacy MIDI onto a new track",
          .before = [](Song& s) { trackWithId(s, "lead").notes.push_back(takeNote(0, 10)); },
          .take = oneNote,
          .mode = newTrack },
        { .name = "placement refusal passes through",
          .take = testing::notesTake({ takeNote(100, 10) }),
          .refusal = "A recorded note lies outside the take's arrangement." },
    });
}

TEST_F(RecordedMidiKeepingTest, DrumPartTakesStayOnTheirPadAndSpareTheKit)
{
    // The third takeNote argument of 36 selects the kick pad's note in takeKitSong.
    const CapturedMidi kick = testing::notesTake({ takeNote(4000, 100, 36) });
    const CapturedMidi kickWithController { { takeNote(4000, 100, 36) },
                                            { takeController(4000, 7, 100) },
                                            {} };
    // Kick notes are accepted on the kick pad, but the same take onto a new track is refused.
    // Controllers count as kit-wide, so a locked snare track or a locked snare placement refuses
    // them. Notes alone are still accepted beside a locked snare.
    run({
        { .name = "notes on the pad", .song = testing::takeKitSong, .armed = "kick", .take = kick },
        { .name = "new track",
          .song = testing::takeKitSong,
          .armed = "kick",
          .take = kick,
          .mode = newTrack,
          .refusal =
              "A shared pad take belongs on its named pad. Save an independent recovery project to preserve "
              "the shared kit and expression." },
        { .name = "controllers with a locked sibling",
          .song = testing::takeKitSong,
          .before = [](Song& s) { trackWithId(s, "snare").locked = true; },
          .armed = "kick",
          .take = kickWithController,
          .refusal =
              "Unlock the shared kit and all pad tracks before recording kit-wide controllers. The take is "
              "retained." },
        { .name = "controllers with a locked sibling placement",
          .song = testing::takeKitSong,
          .before = [](Song& s) { trackWithId(s, "snare").midiClips[0].locked = true; },
          .armed = "kick",
          .take = kickWithController,
          .refusal =
              "Unlock shared-kit placements before recording kit-wide controllers. The take is retained." },
        { .name = "notes with a locked sibling",
          .song = testing::takeKitSong,
          .before = [](Song& s) { trackWithId(s, "snare").locked = true; },
          .armed = "kick",
          .take = kick },
        // The kit plays every pad's notes through one instrument: a controller reaches the snare's
        // notes too, though the kick track holds none in the take's bar.
        { .name = "controller against the kit's notes",
          .song = testing::takeKitSong,
          .armed = "kick",
          .take = kickWithController,
          .refusal =
              "This recorded controller can change notes outside its take. Keep it on an empty instrument "
              "track or recover it independently; existing music is preserved." },
    });
}

TEST_F(RecordedMidiKeepingTest, TakeMustNotChangeOrMissoundExistingMusic)
{
    // The lead holds a note from 0 to 960 with sustain pressed at 0 and released at 5000, so the
    // pedal is down over the take's start at 4000.
    const auto pedalHeldInto = [](Song& s) {
        leadPlays(s,
                  twoBars({ takeNote(0, 960) }, { takeController(0, 64, 127), takeController(5000, 64, 0) }));
    };
    // Same as pedalHeldInto, except the sustained note is locked.
    const auto lockedNoteUnderPedal = [](Song& s)
    {
        leadPlays(
            s, twoBars({ lockedNote(0, 960) }, { takeController(0, 64, 127), takeController(5000, 64, 0) }));
    };
    // A one-bar locked section starting at bar 1, which the expected refusals show the take at
    // tick 4000 overlaps.
    const auto lockedSection = [](Song& s)
    {
        Section section;
        section.id = "locked";
        section.startBar = 1;
        section.bars = 1;
        section.locked = true;
        s.sections = { section };
    };
    // A locked section refuses in both modes. A locked clip refuses, and so does a locked note
    // spanning 3900–4100, which overlaps the take's 4000–4100. New notes over existing notes are
    // accepted, but a controller over them is refused. A held pedal refuses a controller take yet
    // accepts a notes take. If the pedal sustains a locked note, only a new track accepts the
    // take.
    run({
        { .name = "locked section",
          .before = lockedSection,
          .take = oneNote,
          .refusal =
              "The take overlaps a locked song section. Unlock that passage before keeping the retained "
              "take." },
        { .name = "locked section, new track",
          .before = lockedSection,
          .take = oneNote,
          .mode = newTrack,
          .refusal =
              "The take overlaps a locked song section. Unlock that passage before keeping the retained "
              "take." },
        { .name = "locked placement",
          .before = [](Song& s) { leadPlays(s, twoBars({}), true); },
          .take = oneNote,
          .refusal = "The take overlaps a locked MIDI placement. The take is retained." },
        { .name = "locked note",
          .before = [](Song& s) { leadPlays(s, twoBars({ lockedNote(3900, 200) })); },
          .take = oneNote,
          .refusal = "The take overlaps a locked MIDI note. The take is retained." },
        { .name = "notes over existing notes",
          .before = [](Song& s) { leadPlays(s, twoBars({ takeNote(4000, 50) })); },
          .take = oneNote },
        { .name = "controller over existing notes",
          .before = [](Song& s) { leadPlays(s, twoBars({ takeNote(4000, 50) })); },
          .take = oneController,
          .refusal =
              "Recorded controllers or pitch bend would affect existing notes in this passage. Keep the take "
              "in a clear passage or as an independent recovery take." },
        { .name = "pedal held into a controller take",
          .before = pedalHeldInto,
          .take = CapturedMidi { {}, { takeController(6000, 64, 0) }, {} },
          .refusal =
              "Existing pedal data may sustain earlier notes into this take. Recorded controllers or pitch "
              "bend cannot be merged safely; the take is retained for independent recovery." },
        { .name = "pedal held into a notes take", .before = pedalHeldInto, .take = oneNote },
        { .name = "pedal held over a locked note",
          .before = lockedNoteUnderPedal,
          .take = oneNote,
          .refusal =
              "Existing pedal data may sustain a locked MIDI note into this take. The take is retained "
              "without changing the locked passage." },
        { .name = "pedal held over a locked note, new track",
          .before = lockedNoteUnderPedal,
          .take = oneNote,
          .mode = newTrack },
    });
}

TEST_F(RecordedMidiKeepingTest, RecordedExpressionMustEndCleanlyAndOwnItsControls)
{
    // Three bends of 0, 16383 and `last`; 8192 is the centre of MIDI's 14-bit pitch-bend range.
    const auto bends = [](double last) {
        return CapturedMidi { {}, {}, { takeBend(4000, 0), takeBend(4500, 16383), takeBend(5000, last) } };
    };
    const char* noReset =
        "This take has no recorded final pitch-bend reset. The take is retained without adding a "
        "guessed reset or changing existing music.";
    const char* readLane =
        "Existing Read MIDI-controller automation controls a recorded CC. Turn that lane Off "
        "before recording again; this take is retained.";
    const char* heldPedal =
        "The captured pedal remains held at the end. The take is retained without guessing a release time.";
    // Returns a `before` edit that adds a pitch-bend lane on "lead" in the given read mode.
    const auto bendLane = [](AutomationReadMode mode)
    {
        return [mode](Song& s)
        { addLane(s, "bend", "lead", AutomationTarget::pitchBend, 1, mode, { tests::point(0, 0.0) }); };
    };
    // A lane in Read mode that drives controller 7 on "lead", the same number oneController
    // records.
    const auto cc7Lane = [](Song& s)
    {
        addLane(s, "cc7", "lead", AutomationTarget::midiController, 7, AutomationReadMode::read,
                { tests::point(0, 64.0) });
    };
    // Only a final bend of exactly 8192 counts as a reset: 8191 and 8193 are refused, while a new
    // track accepts a missing reset. Any existing bend lane on the track refuses, even when it is
    // Off. A final sustain of 127, or a hold 2 value of 64, stays held, while a sustain of 63
    // counts as released. Controller 121 clashes with a Read bend lane but not with an Off one.
    // Existing data or a Read lane for controller 7 refuses. A controller on a track with notes
    // elsewhere is refused, but a pedal release there is accepted.
    run({
        { .name = "bend ends on the centre", .take = bends(8192) },
        { .name = "bend ends one below", .take = bends(8191), .refusal = noReset },
        { .name = "bend ends one above", .take = bends(8193), .refusal = noReset },
        { .name = "bend without reset onto a new track", .take = bends(0), .mode = newTrack },
        { .name = "existing bend lane",
          .before = bendLane(AutomationReadMode::off),
          .take = bends(8192),
          .refusal = "Existing pitch-bend automation belongs to this track. The take is retained; keep it "
                     "separately or resolve that lane before recording again." },
        { .name = "sustain held at the end",
          .take = CapturedMidi { {}, { takeController(4000, 64, 0), takeController(5000, 64, 127) }, {} },
          .refusal = heldPedal },
        { .name = "hold 2 held at the end",
          .take = CapturedMidi { {}, { takeController(5000, 69, 64) }, {} },
          .refusal = heldPedal },
        { .name = "sustain released at the end",
          .take = CapturedMidi { {}, { takeController(4000, 64, 127), takeController(5000, 64, 63) }, {} } },
        { .name = "reset all controllers against a Read bend lane",
          .before = bendLane(AutomationReadMode::read),
          .take = CapturedMidi { {}, { takeController(4000, 121, 0) }, {} },
          .refusal = readLane },
        { .name = "reset all controllers against an Off bend lane",
          .before = bendLane(AutomationReadMode::off),
          .take = CapturedMidi { {}, { takeController(4000, 121, 0) }, {} } },
        { .name = "Read lane of the recorded CC",
          .before = cc7Lane,
          .take = oneController,
          .refusal = readLane },
        { .name = "Read lane of another CC",
          .before = cc7Lane,
          .take = CapturedMidi { {}, { takeController(4000, 1, 1) }, {} } },
        { .name = "existing data of the recorded CC",
          .before = [](Song& s) { leadPlays(s, twoBars({}, { takeController(0, 7, 10) })); },
          .take = oneController,
          .refusal =
              "Existing MIDI controller data shares a recorded CC and cannot be merged safely. The take is "
              "retained for an independent recovery take." },
        { .name = "controller on a track with notes elsewhere",
          .before = [](Song& s) { leadPlays(s, twoBars({ takeNote(0, 960) })); },
          .take = oneController,
          .refusal =
              "This recorded controller can change notes outside its take. Keep it on an empty instrument "
              "track or recover it independently; existing music is preserved." },
        { .name = "released pedal on a track with notes elsewhere",
          .before = [](Song& s) { leadPlays(s, twoBars({ takeNote(0, 960) })); },
          .take = CapturedMidi { {}, { takeController(4000, 64, 0) }, {} } },
    });
}

// pedalMaySustainInto is asked whether any pedal could be down inside ticks 1000 to 2000 on track
// "t".
TEST(PedalMaySustainIntoTest, HeldPedalsOfEventsAndReadLanes)
{
    // `lanes` adds automation to the song; `sustains` is the expected answer.
    struct PedalCase
    {
        const char* name;
        std::vector<ControllerEvent> controllers;
        std::function<void(Song&)> lanes;
        bool sustains;
    };
    const auto none = [](Song&) {};
    // Builds a lanes edit for a controller lane with the given target track, controller number,
    // mode and points.
    const auto lane = [](const char* target, std::int32_t controller, AutomationReadMode mode,
                         std::vector<AutomationPoint> points)
    {
        return [=](Song& s)
        { addLane(s, "pedal", target, AutomationTarget::midiController, controller, mode, points); };
    };
    const auto read = AutomationReadMode::read;
    // A release at exactly 1000 ends the hold in time, and a press at exactly 2000 falls outside
    // the range. Value 63 counts as up. Controllers 64, 66 and 69 are pedals, but 67 is not. A
    // release of another pedal does not end a sustain. A lane counts only when it is in Read mode,
    // targets "t", drives a pedal controller and reaches at least half (63.4 does not) before
    // 2000; a point at 1999 is still in time.
    const std::vector<PedalCase> cases {
        { "nothing", {}, none, false },
        { "held across the start", { takeController(0, 64, 127), takeController(1500, 64, 0) }, none, true },
        { "released at the start", { takeController(0, 64, 127), takeController(1000, 64, 0) }, none, false },
        { "pressed inside, never released", { takeController(1500, 64, 64) }, none, true },
        { "pressed at the end", { takeController(2000, 64, 127) }, none, false },
        { "half down is up", { takeController(0, 64, 63) }, none, false },
        { "sostenuto", { takeController(0, 66, 127) }, none, true },
        { "hold 2", { takeController(0, 69, 127) }, none, true },
        { "soft pedal is no pedal", { takeController(0, 67, 127) }, none, false },
        { "other pedal's release does not count",
          { takeController(0, 64, 127), takeController(500, 66, 0), takeController(2500, 64, 0) },
          none,
          true },
        { "lane down at the start", {}, lane("t", 64, read, { tests::point(0, 127.0) }), true },
        { "lane down just before the end",
          {},
          lane("t", 64, read, { tests::point(0, 0.0), tests::point(1999, 100.0) }),
          true },
        { "lane point inside",
          {},
          lane("t", 66, read, { tests::point(1500, 100.0, AutomationCurve::hold), tests::point(1600, 0.0) }),
          true },
        { "lane below half", {}, lane("t", 64, read, { tests::point(0, 63.4) }), false },
        { "lane off", {}, lane("t", 64, AutomationReadMode::off, { tests::point(0, 127.0) }), false },
        { "lane of another track", {}, lane("u", 64, read, { tests::point(0, 127.0) }), false },
        { "lane of another controller", {}, lane("t", 7, read, { tests::point(0, 127.0) }), false },
        { "lane down only after the range",
          {},
          lane("t", 64, read, { tests::point(0, 0.0, AutomationCurve::hold), tests::point(2000, 127.0) }),
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The song holds no tracks; lanes refer to the track by its id "t", and the track is
        // passed in separately.
        Song song;
        Track track = test::midiTrack("t");
        track.controllers = c.controllers;
        c.lanes(song);
        // Each case works on a fresh song and track, so lanes from one case cannot leak into the
        // next.
        EXPECT_EQ(pedalMaySustainInto(song, track, 1000, 2000), c.sustains);
    }
}

TEST_F(RecordedMidiKeepingTest, EmptyTakePlacesNothing)
{
    // With all three lists empty, the result must be a default placement (trackIndex -1) and the
    // song must be unchanged.
    Song song = takeSong();
    const Song input = song;
    const auto placement = keepRecordedMidiTake(song, input, "lead", {}, {}, {}, takeBar, sameTrack);
    EXPECT_EQ(placement, RecordedMidiPlacement {});
    EXPECT_EQ(placement.trackIndex, -1);
    EXPECT_TRUE(song == input);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
