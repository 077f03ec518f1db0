/*
 * Tests requireTakeContextUnchanged by copying a take-start song, applying one edit per case and
 * comparing the refusal text it gives for the armed track, or "accepted". The cases mark out what
 * counts as the take's context: timing, the armed track, the patterns it plays, the buses and
 * returns reached from it through its output and sends (including through another bus's send), and
 * automation lanes on that path. Edits to unrelated tracks, buses, lanes or patterns must pass.
 * Further tests cover a drum part's path, which takes in its kit owner and sibling parts, and
 * which fields of one track collectSoundPathTargets adds to a set.
 */
#include "recording/takes/TakeContextChecks.h"

#include "document/model/Song.h"

#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::takeSong;
using testing::trackWithId;

// Each constant is the exact refusal sentence expected for one kind of change, and runCases
// compares them with EXPECT_EQ, so any change in the checker's wording must be matched here.
constexpr const char* timingChanged =
    "The arrangement length or tempo changed during this take. The take is retained for recovery.";
constexpr const char* trackMissing =
    "The armed MIDI track no longer exists. The take is retained for recovery.";
constexpr const char* trackChanged = "The armed track or a downstream sound source changed during this take. "
                                     "The take is retained for recovery.";
constexpr const char* patternChanged =
    "A source pattern changed during this take. The take is retained for recovery.";
constexpr const char* routingChanged =
    "The take's bus, return or routing changed. The take is retained for recovery.";
constexpr const char* automationChanged =
    "Automation on the armed sound path changed during this take. The take is retained for recovery.";

// takeSong with a lane on the armed track, one on the unrelated track, and the armed track
// playing the pattern "lead-pattern".
Song contextSong()
{
    Song song = takeSong();
    // Lane 0 targets the armed track "lead" and lane 1 the unrelated "keys"; the cases below index
    // automationLanes by these positions.
    song.automationLanes = {
        tests::makeLane("lead-volume", "lead", AutomationTarget::volume, { tests::point(0, 0.5) }),
        tests::makeLane("keys-volume", "keys", AutomationTarget::volume, { tests::point(0, 0.5) })
    };
    // takeSong has already pushed keys-pattern, so lead-pattern lands at patterns index 1, which
    // is the one the "armed track pattern removed" case erases.
    auto pattern = test::makePattern("lead-pattern", testing::takeBar);
    pattern.notes = { test::patternNote(0, 240, 72, "lead-note") };
    song.patterns.push_back(pattern);
    // This clip is what ties lead-pattern to the armed track, putting that pattern among the
    // things the take depends on.
    trackWithId(song, "lead")
        .midiClips.push_back(test::makeClip("lead-clip", "lead-pattern", 0, testing::takeBar));
    return song;
}

// One scenario: a trace label, an edit applied to a copy of the take-start song, and the refusal
// text expected, or "accepted".
struct Case
{
    const char* name;
    std::function<void(Song&)> edit; // what changed during the take
    const char* refusal;
};

// Each case starts from a fresh copy of takeStart, so edits never build up from one case to the
// next; the edited copy is passed as the current song and the untouched start as the reference.
void runCases(const Song& takeStart, const std::string& armed, const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song current = takeStart;
        c.edit(current);
        // tests::refusal turns the call's outcome into text: the refusal sentence, or "accepted"
        // when the take is let through, as the expectations show.
        EXPECT_EQ(tests::refusal([&] { requireTakeContextUnchanged(current, takeStart, armed); }), c.refusal);
    }
}

TEST(TakeContextChecksTest, OnlyWhatShapedTheTakeMustBeUnchanged)
{
    // A NaN tempo case checks that an unusable tempo value is still reported as a timing change
    // rather than slipping through.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // In the song from takeSong, lead is tracks[0]; routingNodes are group, verb, far and other,
    // so index 2 is far, reached only through group's send; automationLanes[0] is the lead lane.
    // The erase and index cases rely on these positions.
    runCases(
        contextSong(), "lead",
        {
            { "nothing changed", [](Song&) {}, "accepted" },
            { "unrelated track gain", [](Song& s) { trackWithId(s, "keys").gain = 0.1f; }, "accepted" },
            { "unrelated bus", [](Song& s) { s.findRoutingNode("other")->gain = 0.1f; }, "accepted" },
            { "unrelated lane point", [](Song& s) { s.automationLanes[1].points[0].value = 0.9; },
              "accepted" },
            { "unrelated pattern", [](Song& s) { s.findPattern("keys-pattern")->name = "Keys"; },
              "accepted" },
            { "NaN project tempo", [nan](Song& s) { s.settings.tempo = nan; }, timingChanged },
            { "arrangement end", [](Song& s) { s.explicitEndTick += testing::takeBar; }, timingChanged },
            { "tempo point", [](Song& s) { s.tempos[0].bpm = 100.0; }, timingChanged },
            { "tempo mode", [](Song& s) { s.tempoMode = TempoMode::fixed; }, timingChanged },
            { "meter",
              [](Song& s) {
                  // Replacing the whole meter list is a timing change even though tempo and end
                  // tick stay the same.
                  s.meters = { { 0, 3, 4, {} } };
              },
              timingChanged },
            { "armed track removed", [](Song& s) { s.tracks.erase(s.tracks.begin()); }, trackMissing },
            { "send level on the armed track", [](Song& s) { trackWithId(s, "lead").sends[0].level = 0.9f; },
              trackChanged },
            { "armed track pattern renamed", [](Song& s) { s.findPattern("lead-pattern")->name = "Renamed"; },
              patternChanged },
            { "armed track pattern removed", [](Song& s) { s.patterns.erase(s.patterns.begin() + 1); },
              patternChanged },
            { "bus the track plays into", [](Song& s) { s.findRoutingNode("group")->gain = 0.1f; },
              routingChanged },
            { "return the track sends to", [](Song& s) { s.findRoutingNode("verb")->mute = true; },
              routingChanged },
            { "effect on a bus reached through another bus's send",
              [](Song& s) { s.findRoutingNode("far")->effects.push_back(tests::pluginSlot("far-eq")); },
              routingChanged },
            { "bus on the path removed", [](Song& s) { s.routingNodes.erase(s.routingNodes.begin() + 2); },
              routingChanged },
            { "point of the armed track's lane moved",
              [](Song& s) { s.automationLanes[0].points[0].tick = 10; }, automationChanged },
            { "lane added to the armed track",
              [](Song& s)
              { s.automationLanes.push_back(tests::makeLane("new", "lead", AutomationTarget::pan, {})); },
              automationChanged },
            { "lane removed from the armed track",
              [](Song& s) { s.automationLanes.erase(s.automationLanes.begin()); }, automationChanged },
            { "lane with an empty target added",
              [](Song& s)
              { s.automationLanes.push_back(tests::makeLane("master", "", AutomationTarget::volume, {})); },
              automationChanged },
            { "lane on a bus of the path",
              [](Song& s)
              { s.automationLanes.push_back(tests::makeLane("far-pan", "far", AutomationTarget::pan, {})); },
              automationChanged },
            { "lane order alone does not matter",
              [](Song& s) { std::swap(s.automationLanes[0], s.automationLanes[1]); }, "accepted" },
        });
}

// An empty or unknown armed id is not found in the take-start song, so even two identical songs
// are refused with trackMissing.
TEST(TakeContextChecksTest, ArmedTrackMissingFromTheTakeStartRefuses)
{
    const Song song = takeSong();
    for (const std::string armed : { "", "gone" })
        EXPECT_EQ(tests::refusal([&] { requireTakeContextUnchanged(song, song, armed); }), trackMissing);
}

// A drum part sounds through its kit owner's instrument, so the owner and every other part of
// that kit are on its path.
TEST(TakeContextChecksTest, KitOwnerAndSiblingPartsAreOnADrumPartsPath)
{
    Song kit = testing::takeKitSong();
    // A single bus that only the sibling snare sends to shows that a sibling's send puts that bus
    // on kick's path too.
    kit.routingNodes = { tests::routingNode("kit-bus") };
    trackWithId(kit, "snare").sends = { tests::makeSend("snare-send", "kit-bus") };
    // other is a track with no tie to the kit, whose edits must be accepted.
    kit.tracks.push_back(test::midiTrack("other"));

    // kick's path holds itself, the owner kit, the sibling snare and, through snare's send,
    // kit-bus, but not the unrelated track other.
    EXPECT_EQ(takeSoundPath(kit, "kick"), (std::set<std::string> { "kick", "kit", "snare", "kit-bus" }));
    runCases(
        kit, "kick",
        {
            { "unrelated track", [](Song& s) { trackWithId(s, "other").gain = 0.2f; }, "accepted" },
            { "sibling part edited", [](Song& s) { trackWithId(s, "snare").gain = 0.2f; }, trackChanged },
            { "owner edited", [](Song& s) { trackWithId(s, "kit").pan = 0.5f; }, trackChanged },
            { "kit source pattern edited",
              [](Song& s) { s.findPattern("drums")->notes.push_back(test::patternNote(1920, 240, 36)); },
              patternChanged },
            { "sibling's pattern edited", [](Song& s) { s.findPattern("snare-drums")->revision = 4; },
              patternChanged },
            { "bus a sibling sends to", [](Song& s) { s.findRoutingNode("kit-bus")->pan = 0.5f; },
              routingChanged },
        });
}

TEST(TakeContextChecksTest, SoundPathTargetsOfATrack)
{
    Track track = test::midiTrack("t");
    track.sharedKitOwnerID = "owner";
    track.outputTarget = "out";
    track.sends = { tests::makeSend("s1", "send-target"), tests::makeSend("s2", "") };
    track.sampler = SamplerState {};
    track.sampler->zone.output = "zone-out";
    track.sampler->pads.resize(2);
    track.sampler->pads[1].zone.output = "pad-out";
    std::set<std::string> ids { "already" };
    // The call adds the kit owner, the output target, each send target and the sampler's zone and
    // pad outputs to what the set already holds, keeps "already", and adds no empty id: neither
    // s2's empty target nor pad 0's untouched output appears in the result.
    collectSoundPathTargets(track, ids);
    EXPECT_EQ(ids,
              (std::set<std::string> { "already", "owner", "out", "send-target", "zone-out", "pad-out" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
