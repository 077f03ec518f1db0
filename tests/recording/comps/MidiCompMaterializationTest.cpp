/*
 * Tests materializeMidiComp, which turns a recording comp's segments into a comp pattern, a clip
 * and a pitch-bend lane on a MIDI destination track. It reads the recorded passes from capsule
 * songs keyed by MIDI source id. MidiScene builds the recording state: one pass, source, take and
 * lane per PassMusic, plus one comp whose segments each pick a pass or silence. apply runs the
 * materialization against a fresh session, and commit writes the returned song and state back. The
 * tests also cover controllerStateAt, controllerValueAt and CompExpression::splice, and the
 * refusals that protect music outside the group range.
 */
#include "recording/comps/MidiCompMaterialization.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/recordings/RecordingSessionState.h"
#include "recording/comps/CompExpression.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// The group covers song ticks 3840–7680, and half is 1920 ticks into it.
constexpr std::int64_t groupStart = 3'840; // bar 2
constexpr std::int64_t groupLength = 3'840;
constexpr std::int64_t groupEnd = groupStart + groupLength;
constexpr std::int64_t half = groupLength / 2;

// What one pass played on "lead", in song ticks.
struct PassMusic
{
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
    // Bends hold raw 14-bit values in the point's value field; the MidiScene constructor
    // normalises them.
    std::vector<AutomationPoint> bends; // raw 14-bit values
};

// The take song with a MIDI group over bar 2 on "lead": one capsule per pass, holding the pass on
// its own "lead", and one comp whose segments are given as (start, end, pass or -1 for silence).
struct MidiScene
{
    testing::ScopedProjectCheckRules rules;
    Song song = testing::takeSong();
    RecordingState state;
    RecordingCapsuleSongs capsules;
    // Counter for uuid() ids. Each pass uses four of them (pass, source, take, lane) and each
    // segment uses one; starting at 100 keeps them clear of the fixed ids 1, 2, 3, 10, 20 and the
    // 90 and 91 used by drafts.
    std::uint64_t next = 100;

    MidiScene(const std::vector<PassMusic>& passes,
              const std::vector<std::tuple<std::uint64_t, std::uint64_t, int>>& segments)
    {
        state.documentId = uuid(1);
        state.generationId = uuid(2);
        state.baseSha256 = testing::digest('b');
        RecordingGroup group;
        group.id = uuid(10);
        group.name = "Lead";
        group.kind = RecordingMediaKind::midi;
        group.unit = RecordingTimeUnit::ticks;
        group.sampleRate = 0;
        group.destinationTrackIds = { "lead" };
        group.startTick = groupStart;
        group.length = groupLength;
        for (const PassMusic& music : passes)
        {
            const RecordingPass pass { uuid(next++), "Take", uuid(3) };
            group.passes.push_back(pass);
            Song capsule = testing::takeSong();
            Track& lead = *capsule.findTrack("lead");
            lead.notes = music.notes;
            lead.controllers = music.controllers;
            if (!music.bends.empty())
            {
                std::vector<AutomationPoint> points;
                for (const auto& bend : music.bends)
                    points.push_back({ bend.tick, bend.value / 8191.5 - 1.0, AutomationCurve::hold, {} });
                capsule.automationLanes.push_back(tests::makeLane("bend-" + std::to_string(next), "lead",
                                                                  AutomationTarget::pitchBend, points));
            }
            const std::string source = uuid(next++);
            state.midiSources.push_back({ source, "Recorded MIDI pass", testing::digest('e') });
            // materializeMidiComp finds each pass's music through this map, keyed by the source id
            // that the take refers to.
            capsules[source] = std::make_shared<const Song>(capsule);
            const std::string take = uuid(next++);
            // Each take reads the capsule's "lead" track over exactly the group span.
            state.takes.push_back(RecordingMidiTake { take, source, "lead",
                                                      static_cast<std::uint64_t>(groupStart),
                                                      static_cast<std::uint64_t>(groupLength) });
            const std::string lane = uuid(next++);
            state.lanes.push_back({ lane, group.id, pass.id, "lead", take, "Take", false });
            group.laneIds.push_back(lane);
        }
        RecordingComp comp;
        comp.id = uuid(20);
        comp.groupId = group.id;
        comp.name = "Lead comp";
        for (const auto& [from, to, pass] : segments)
        {
            std::optional<std::string> passId;
            // A negative pass index leaves passId empty, which makes the segment silence.
            if (pass >= 0)
                passId = group.passes[static_cast<std::size_t>(pass)].id;
            comp.segments.push_back({ uuid(next++), from, to, passId, 0 });
        }
        group.compIds = { comp.id };
        state.groups.push_back(group);
        state.comps.push_back(comp);
    }

    // Existing music on "lead" in a pattern clip over the whole song.
    void existing(std::vector<Note> notes, std::vector<ControllerEvent> controllers)
    {
        // A pattern clip over the whole song, expanded at once so the rendered notes match the
        // pattern; the "pattern view that is not expanded" case below breaks that match on
        // purpose.
        MidiPattern pattern = test::makePattern("existing", testing::takeSongEnd);
        pattern.notes = std::move(notes);
        pattern.controllers = std::move(controllers);
        song.patterns.push_back(pattern);
        song.findTrack("lead")->midiClips.push_back(
            test::makeClip("existing-clip", "existing", 0, testing::takeSongEnd));
        expandPatternPlacements(song);
    }

    CompMaterialization apply(const RecordingCompRenderControl& control = {}) const
    {
        return apply(state.comps[0], control);
    }

    CompMaterialization apply(const RecordingComp& draft,
                              const RecordingCompRenderControl& control = {}) const
    {
        // Builds a fresh session from the current state on every call, so scene.song and state
        // stay as they are until commit.
        RecordingSessionState session;
        session.state = state;
        return materializeMidiComp(song, session, draft, capsules, control);
    }

    void commit(const CompMaterialization& result)
    {
        song = result.song;
        state = result.state;
    }
};

// The comp pattern's controller events as (song tick, controller, value).
std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> compControllers(const Song& song)
{
    // Adds groupStart to map pattern-relative ticks back to song ticks; if comp-pattern-1 does not
    // exist, the list is empty.
    std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> events;
    if (const MidiPattern* pattern = song.findPattern("comp-pattern-1"))
        for (const auto& event : pattern->controllers)
            events.emplace_back(groupStart + event.tick, event.controller, event.value);
    return events;
}

const AutomationLane* findLane(const Song& song, const std::string& id)
{
    for (const auto& lane : song.automationLanes)
        if (lane.id == id)
            return &lane;
    return nullptr;
}

ExpressionEvent cc(std::int64_t tick, std::int32_t controller, std::int32_t value)
{
    return { tick, controller, value, false };
}

TEST(ControllerStateAt, ResetAllControllersStartsAFreshState)
{
    const std::vector<ExpressionEvent> events = { cc(0, 1, 90),   cc(0, 64, 127),      cc(0, 66, 100),
                                                  cc(0, 69, 127), { 5, 0, 100, true }, cc(10, 121, 0) };
    // Only events strictly before the tick count. At 11 the reset at 10 has cleared controller 1,
    // the pedals and the bend set at 5, but at 10 controller 1 is still 90.
    const ControllerState state = controllerStateAt(events, 11);
    EXPECT_EQ(state.values, (std::map<std::int32_t, std::int32_t> { { 64, 0 }, { 66, 0 }, { 69, 0 } }));
    EXPECT_EQ(state.pitchBend, 8192);
    EXPECT_EQ(state.orderedControllers, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 121, 0 } }));
    EXPECT_EQ(controllerStateAt(events, 10).values.at(1), 90); // the reset at 10 is not before 10

    // With the last flag true, an event at the tick itself counts: sustain is 127 just before the
    // reset at 10 and 0 once it is included.
    EXPECT_EQ(controllerValueAt(events, 10, 64, false), 127);
    EXPECT_EQ(controllerValueAt(events, 10, 64, true), 0);
    const std::vector<ExpressionEvent> allNotesOff = { cc(0, 64, 127), cc(0, 1, 5), cc(4, 123, 0) };
    EXPECT_EQ(controllerValueAt(allNotesOff, 4, 64, true), 0);
    EXPECT_EQ(controllerValueAt(allNotesOff, 4, 1, true), 5); // only sustain follows all-notes-off
}

TEST(CompExpressionSplice, RestoresOnlyWhatDiffersAndRefusesUnknownHistory)
{
    CompExpression expression;
    ControllerState target;
    target.values[7] = 100;
    target.values[10] = 64;
    target.values[11] = 50;
    target.pitchBend = 9000;
    target.orderedControllers = { { 101, 0 }, { 100, 0 }, { 6, 2 } };
    expression.state.values[10] = 64;
    // splice brings the state to target at tick 480. Target's ordered controllers come first, in
    // its order, and then value 7, which differs. Controller 10 already matches and is not
    // emitted, and 11 is in the given set, so it is not emitted either. The bend differs, so it
    // gets one point.
    expression.splice(target, 480, { 11 }, true, true);
    std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> emitted;
    for (const auto& event : expression.controllers)
        emitted.emplace_back(event.tick, event.controller, event.value);
    EXPECT_EQ(emitted, (std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> {
                           { 480, 101, 0 }, { 480, 100, 0 }, { 480, 6, 2 }, { 480, 7, 100 } }));
    ASSERT_EQ(expression.pitchBends.size(), 1u);
    EXPECT_DOUBLE_EQ(expression.pitchBends[0].value, 9000 / 8191.5 - 1.0);
    EXPECT_EQ(expression.state.orderedControllers, target.orderedControllers);

    CompExpression otherHistory;
    // Unlike the empty history above, an ordered history that disagrees with target's (100 is 1
    // here, 0 there) is refused rather than rewritten.
    otherHistory.append(0, 101, 0, false);
    otherHistory.append(0, 100, 1, false); // another RPN
    EXPECT_EQ(
        tests::refusal([&] { otherHistory.splice(target, 480, {}, true, true); }),
        "This splice needs an unknown RPN/NRPN, bank, relative-controller or reset state. Keep the current "
        "comp and recover the original takes.");

    CompExpression modulated;
    // Controller 1 at 64 has no value in the default target, so splice refuses unless 1 is in the
    // given set.
    modulated.append(0, 1, 64, false);
    EXPECT_EQ(tests::refusal([&] { modulated.splice(ControllerState {}, 480, {}, true, false); }),
              "This splice cannot restore an unrecorded controller value. Choose a boundary with a recorded "
              "controller seed.");
    EXPECT_EQ(tests::refusal([&] { modulated.splice(ControllerState {}, 480, { 1 }, true, false); }),
              "accepted");

    CompExpression full;
    // An expression already at the limit refuses a splice that has to emit events.
    full.controllers.resize(compEventLimit);
    EXPECT_EQ(tests::refusal([&] { full.splice(target, 0, {}, false, false); }),
              "Comp expression exceeds the project event limit.");
}

TEST(MaterializeMidiComp, PlacesTheCompAndItsBendOnce)
{
    PassMusic take;
    take.notes = { test::patternNote(groupStart + 100, 200, 64) };
    // The bend is given raw; 12000 normalises to 12000 / 8191.5 - 1.0 ≈ 0.465.
    take.bends = { tests::point(groupStart + 50, 12'000) };
    MidiScene scene({ take }, { { 0, groupLength, 0 } });
    const Song before = scene.song;

    const CompMaterialization result = scene.apply();
    EXPECT_TRUE(result.changed);
    // The result carries the new song; the scene's song passed in stays unchanged.
    EXPECT_EQ(scene.song, before);
    const Track& lead = *result.song.findTrack("lead");
    ASSERT_EQ(lead.midiClips.size(), 1u);
    const MidiClip& clip = lead.midiClips[0];
    EXPECT_EQ(clip.id, "comp-clip-1");
    EXPECT_EQ(clip.patternId, "comp-pattern-1");
    EXPECT_EQ(clip.start, groupStart);
    EXPECT_EQ(clip.length, groupLength);
    const MidiPattern* pattern = result.song.findPattern("comp-pattern-1");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "Lead comp");
    ASSERT_EQ(pattern->notes.size(), 1u);
    EXPECT_EQ(pattern->notes[0].start, 100);
    // The track's rendered notes are expanded again from the new clip, so the note shows up at
    // song tick 3940.
    ASSERT_EQ(lead.notes.size(), 1u); // re-expanded
    EXPECT_EQ(lead.notes[0].start, groupStart + 100);

    const AutomationLane* bend = findLane(result.song, "comp-bend-1");
    ASSERT_NE(bend, nullptr);
    EXPECT_EQ(bend->target, AutomationTarget::pitchBend);
    EXPECT_EQ(bend->targetId, "lead");
    ASSERT_FALSE(bend->points.empty());
    EXPECT_EQ(bend->points[0].tick, groupStart + 50);
    EXPECT_DOUBLE_EQ(bend->points[0].value, 12'000 / 8191.5 - 1.0);
    EXPECT_EQ(bend->points.back().tick, groupEnd); // the bend goes back to the centre at punch-out
    EXPECT_DOUBLE_EQ(bend->points.back().value, 8192 / 8191.5 - 1.0);

    // The comp records what it placed: clip, pattern and bend lane, in that order, all on "lead";
    // the group's active comp becomes this comp.
    EXPECT_EQ(result.state.comps[0].materialized,
              (std::vector<RecordingCompReference> {
                  { "lead", RecordingArtifactKind::midiClip, "comp-clip-1" },
                  { "lead", RecordingArtifactKind::pattern, "comp-pattern-1" },
                  { "lead", RecordingArtifactKind::automationLane, "comp-bend-1" } }));
    EXPECT_EQ(result.state.groups[0].activeCompId, scene.state.comps[0].id);

    scene.commit(result);
    // Applying the committed comp again reports no change and returns the same song.
    const CompMaterialization again = scene.apply();
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.song, scene.song);

    // A changed comp replaces its earlier placement and nothing else.
    RecordingComp draft = scene.state.comps[0];
    // First half from pass 0, which still holds the note at +100; second half silence.
    draft.segments = { { uuid(90), 0, static_cast<std::uint64_t>(half), scene.state.groups[0].passes[0].id,
                         0 },
                       { uuid(91), static_cast<std::uint64_t>(half), static_cast<std::uint64_t>(groupLength),
                         std::nullopt, 0 } };
    const CompMaterialization changed = scene.apply(draft);
    EXPECT_TRUE(changed.changed);
    const Track& replaced = *changed.song.findTrack("lead");
    ASSERT_EQ(replaced.midiClips.size(), 1u);
    EXPECT_EQ(replaced.midiClips[0].id, "comp-clip-2");
    // The earlier pattern and bend lane are removed, and the new clip takes the next free id.
    EXPECT_EQ(changed.song.findPattern("comp-pattern-1"), nullptr);
    EXPECT_EQ(findLane(changed.song, "comp-bend-1"), nullptr);
    ASSERT_EQ(replaced.notes.size(), 1u);
    EXPECT_EQ(replaced.notes[0].start, groupStart + 100);
}

TEST(MaterializeMidiComp, SplicesReleasePedalsAndCentreTheBend)
{
    PassMusic bent;
    bent.notes = { test::patternNote(groupStart, 100, 60) };
    bent.controllers = { test::controllerEvent(groupStart + 10, 64, 127) };
    bent.bends = { tests::point(groupStart + 20, 10'000) };
    PassMusic plain;
    plain.notes = { test::patternNote(groupStart + half + 10, 100, 62) };
    // Pass 1 for the first half, silence for the second quarter, pass 2 for the rest.
    MidiScene scene({ bent, plain },
                    { { 0, half, 0 }, { half, half + half / 2, -1 }, { half + half / 2, groupLength, 1 } });
    const CompMaterialization result = scene.apply();
    const auto controllers = compControllers(result.song);
    EXPECT_NE(std::find(controllers.begin(), controllers.end(), std::make_tuple(groupStart + 10, 64, 127)),
              controllers.end());
    EXPECT_NE(std::find(controllers.begin(), controllers.end(), std::make_tuple(groupStart + half, 64, 0)),
              controllers.end()); // the held sustain is released at the segment end
    const AutomationLane* bend = findLane(result.song, "comp-bend-1");
    ASSERT_NE(bend, nullptr);
    const auto centred = std::find_if(bend->points.begin(), bend->points.end(),
                                      [](const AutomationPoint& p) { return p.tick == groupStart + half; });
    ASSERT_NE(centred, bend->points.end()); // silence starts with the bend centred
    EXPECT_DOUBLE_EQ(centred->value, 8192 / 8191.5 - 1.0);
}

TEST(MaterializeMidiComp, RefusesWhatWouldChangeMusicOutsideTheRange)
{
    PassMusic take;
    take.notes = { test::patternNote(groupStart + 100, 200, 64) };
    struct Case
    {
        const char* name;
        std::function<void(MidiScene&)> prepare;
        const char* expected;
    };
    const Case cases[] = {
        { "a voice the pedal holds past punch-out",
          [](MidiScene& s)
          {
              // Sustain pressed before the group and released at groupEnd + 200 would hold this
              // voice past punch-out.
              s.existing({ test::patternNote(groupStart + 100, 100, 60) },
                         { test::controllerEvent(groupStart - 10, 64, 127),
                           test::controllerEvent(groupEnd + 200, 64, 0) });
          },
          "An existing sustained voice continues beyond punch-out. Choose a released-pedal boundary so "
          "outside "
          "music is preserved." },
        { "a pattern view that is not expanded",
          [](MidiScene& s)
          {
              s.existing({ test::patternNote(0, 10, 60) }, {});
              // The pattern changes while the rendered notes keep the old note at 0.
              s.song.patterns.back().notes = { test::patternNote(20, 10, 60) }; // edited, not re-expanded
          },
          "Refresh the MIDI pattern view before preparing a comp. The current music was preserved." },
        { "sostenuto held across the boundary",
          [](MidiScene& s) { s.existing({}, { test::controllerEvent(groupStart - 10, 66, 127) }); },
          "The existing passage has unresolved sostenuto or Hold 2 state across the punch boundary." },
        { "a locked destination", [](MidiScene& s) { s.song.findTrack("lead")->locked = true; },
          "Unlock an editable MIDI destination before choosing its comp." },
        { "a locked section",
          [](MidiScene& s) {
              s.song.sections = { { "s", "Verse", 1, 1, 1, 0.6f, true } };
          },
          "The MIDI comp overlaps a locked section." },
    };
    // Every case starts from a fresh scene, and every refusal must leave scene.song unchanged;
    // tests::failure yields "accepted" when apply does not throw.
    for (const Case& c : cases)
    {
        MidiScene scene({ take }, { { 0, groupLength, 0 } });
        c.prepare(scene);
        const Song before = scene.song;
        EXPECT_EQ(tests::failure([&] { (void)scene.apply(); }), c.expected) << c.name;
        EXPECT_EQ(scene.song, before) << c.name;
    }

    // Released before punch-out, the same voice is fine.
    MidiScene released({ take }, { { 0, groupLength, 0 } });
    // The same pedal released at groupStart + 400, inside the group, is accepted.
    released.existing(
        { test::patternNote(groupStart + 100, 100, 60) },
        { test::controllerEvent(groupStart - 10, 64, 127), test::controllerEvent(groupStart + 400, 64, 0) });
    EXPECT_EQ(tests::failure([&] { (void)released.apply(); }), "accepted");

    MidiScene cancelled({ take }, { { 0, groupLength, 0 } });
    RecordingCompRenderControl control;
    // A cancel query that returns true stops the preparation with its own message.
    control.cancelQuery = [] { return true; };
    EXPECT_EQ(tests::failure([&] { (void)cancelled.apply(control); }), "Take comp preparation cancelled.");
}

TEST(MaterializeMidiComp, RebuildsAnExistingBendLaneOutsideTheRange)
{
    PassMusic take;
    take.notes = { test::patternNote(groupStart + 100, 200, 64) };
    MidiScene scene({ take }, { { 0, groupLength, 0 } });
    // An existing bend lane has one point inside the group range and one on each side of it.
    AutomationLane lane = tests::makeLane("bend", "lead", AutomationTarget::pitchBend,
                                          { tests::point(0, 0.5, AutomationCurve::hold),
                                            tests::point(groupStart + 10, -0.5, AutomationCurve::hold),
                                            tests::point(groupEnd + 10, 0.25, AutomationCurve::hold) });
    lane.revision = 4;
    scene.song.automationLanes.push_back(lane);
    const CompMaterialization result = scene.apply();
    const AutomationLane* rebuilt = findLane(result.song, "bend");
    ASSERT_NE(rebuilt, nullptr);
    // Rebuilding drops the point inside the range and raises the revision from 4 to 5.
    EXPECT_EQ(rebuilt->revision, 5u);
    ASSERT_EQ(rebuilt->points.size(), 2u);
    EXPECT_EQ(rebuilt->points[0].tick, 0);
    EXPECT_EQ(rebuilt->points[1].tick, groupEnd + 10);
    for (const auto& point : rebuilt->points)
    {
        const double raw = (point.value + 1.0) * 8191.5;
        EXPECT_NEAR(raw, std::round(raw), 1e-6); // stored from whole 14-bit values
    }
    // Values are stored as whole 14-bit steps: 0.5 gives (0.5 + 1) * 8191.5 = 12287.25, stored as
    // 12287, which is about 0.49997, within one step of 0.5.
    EXPECT_NEAR(rebuilt->points[0].value, 0.5, 1.0 / 8191.5);
}

// A MIDI group over bar 2 on both drum parts of the split kit, one pass whose takes read the
// given capsule tracks with the given lengths.
std::string kitCompOutcome(const std::string& kickSource, std::uint64_t snareLength)
{
    // kickSource names the capsule track the kick take reads, and snareLength sets the snare
    // take's length; both takes share one source and one pass.
    testing::ScopedProjectCheckRules rules;
    const Song song = testing::takeKitSong();
    Song capsule = song;
    capsule.findTrack("kick")->notes = { test::patternNote(groupStart + 10, 100, 36) };
    capsule.findTrack("snare")->notes = { test::patternNote(groupStart + 20, 100, 38) };
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    state.midiSources.push_back({ uuid(40), "Recorded MIDI pass", testing::digest('e') });
    RecordingGroup group;
    group.id = uuid(10);
    group.name = "Drums";
    group.kind = RecordingMediaKind::midi;
    group.unit = RecordingTimeUnit::ticks;
    group.sampleRate = 0;
    group.destinationTrackIds = { "kick", "snare" };
    group.startTick = groupStart;
    group.length = groupLength;
    group.passes = { { uuid(11), "Take 1", uuid(3) } };
    const std::pair<const char*, std::pair<std::string, std::uint64_t>> takes[] = {
        { "kick", { kickSource, groupLength } }, { "snare", { "snare", snareLength } }
    };
    std::uint64_t next = 50;
    for (const auto& [destination, source] : takes)
    {
        const std::string take = uuid(next++);
        state.takes.push_back(RecordingMidiTake { take, uuid(40), source.first,
                                                  static_cast<std::uint64_t>(groupStart), source.second });
        const std::string lane = uuid(next++);
        state.lanes.push_back({ lane, group.id, uuid(11), destination, take, "Take", false });
        group.laneIds.push_back(lane);
    }
    RecordingComp comp;
    comp.id = uuid(20);
    comp.groupId = group.id;
    comp.name = "Drums comp";
    // The pass plays the first half and the second half is silence.
    comp.segments = { { uuid(21), 0, static_cast<std::uint64_t>(half), uuid(11), 0 },
                      { uuid(22), static_cast<std::uint64_t>(half), static_cast<std::uint64_t>(groupLength),
                        std::nullopt, 0 } };
    group.compIds = { comp.id };
    state.groups.push_back(group);
    state.comps.push_back(comp);
    RecordingSessionState session;
    session.state = state;
    const RecordingCapsuleSongs capsules { { uuid(40), std::make_shared<const Song>(capsule) } };
    return tests::failure([&] { (void)materializeMidiComp(song, session, state.comps[0], capsules, {}); });
}

TEST(MaterializeMidiComp, LinkedDrumPartsMustReadOneSourcePassage)
{
    // Both parts read their own track over the full span. A shorter snare take, or a kick take
    // reading the snare track, is refused.
    EXPECT_EQ(kitCompOutcome("kick", groupLength), "accepted");
    EXPECT_EQ(kitCompOutcome("kick", groupLength - 960),
              "Linked shared-kit parts selected incompatible source expression.");
    EXPECT_EQ(kitCompOutcome("snare", groupLength), "A retained drum part targets a different pad.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
