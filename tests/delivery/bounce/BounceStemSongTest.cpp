/*
 * Checks that buildBounceStemSong turns one stem of a MidiBouncePlan into a reduced Song plus
 * routing lists for rendering. It decides which tracks and nodes stay, which stay only to drive
 * sidechain detectors, and how mute, solo, effects, returns, master processing and MIDI ranges
 * change. Plans come from the fixture's whole-song plan, with trackPlan or nodePlan swapping in
 * the stem's ids, or from planMidiBounce for note selections. Each test builds a small mix with
 * mixSong and checks track and node ids, flags such as auxiliaryOwner, or refusal texts returned
 * by failure. build always passes true as the last argument; one test passes false to compare.
 */
#include "delivery/bounce/BounceStemSong.h"

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BouncePlanFixtures.h"
#include "delivery/bounce/BouncePlanner.h"
#include "delivery/bounce/SourceLocalFixtures.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"
#include "engine/AudioRenderSink.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// One bar in ticks, two seconds at mixSong's 120 BPM.
constexpr std::int64_t bar = 3840;

// Name equals id; an empty output sends the node to the master.
RoutingNode node(std::string id, std::int32_t type = 0, std::string output = {})
{
    RoutingNode result;
    result.id = id;
    result.name = std::move(id);
    result.type = type;
    result.outputTarget = std::move(output);
    return result;
}

Track track(std::string id, std::string output = {}, std::vector<Send> sends = {})
{
    auto result = test::midiTrack(std::move(id));
    result.outputTarget = std::move(output);
    result.sends = std::move(sends);
    // Each track gets one note at tick 0, so it has material of its own.
    result.notes = { test::patternNote(0, 960, 60) };
    return result;
}

Send sidechain(std::string id, std::string target)
{
    Send send;
    send.id = std::move(id);
    send.targetId = std::move(target);
    send.sidechain = true;
    return send;
}

Send send(std::string id, std::string target)
{
    Send result;
    result.id = std::move(id);
    result.targetId = std::move(target);
    return result;
}

PluginState effect(std::string id)
{
    PluginState state;
    state.id = std::move(id);
    state.name = "Compressor";
    return state;
}

// A 4-bar song at 120 BPM with no patterns; tracks keep only the notes set on them.
Song mixSong(std::vector<Track> tracks, std::vector<RoutingNode> nodes)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    song.tracks = std::move(tracks);
    song.routingNodes = std::move(nodes);
    return song;
}

MidiBouncePlan trackPlan(const Song& song, std::vector<std::string> trackIds)
{
    // The fixture plan covers the whole song for the first id; its first stem is then widened to
    // all the given ids.
    auto plan = tests::wholeSongPlan(song, trackIds.front());
    plan.stems[0].trackIds = std::move(trackIds);
    return plan;
}

MidiBouncePlan nodePlan(const Song& song, std::vector<std::string> nodeIds)
{
    // Passes an empty track id to the fixture, then makes the stem carry only node ids.
    auto plan = tests::wholeSongPlan(song, "");
    plan.stems[0].trackIds.clear();
    plan.stems[0].nodeIds = std::move(nodeIds);
    return plan;
}

// Always builds with a default render control and true as the last argument, the flag the pattern
// test sets to false to leave out detector audio.
MidiBounceStemSong build(const MidiBouncePlan& plan, std::uint64_t stem = 0)
{
    return buildBounceStemSong(plan, stem, AudioRenderControl {}, true);
}

std::vector<std::string> trackIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const auto& each : song.tracks)
        ids.push_back(each.id);
    return ids;
}

std::vector<std::string> nodeIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const auto& each : song.routingNodes)
        ids.push_back(each.id);
    return ids;
}

using Ids = std::vector<std::string>;

TEST(BounceStemSong, ATrackStemKeepsItsPathAndTheDetectorSourcesOnItSilently)
{
    // pad -> A; gtr -> A as well; kick keys a compressor on A; A -> master.
    auto a = node("A");
    // This compressor on A is what kick's sidechain keys.
    a.effects = { effect("comp") };
    const auto song =
        mixSong({ track("pad", "A"), track("gtr", "A"), track("kick", {}, { sidechain("sc", "A") }) },
                { a, node("B") });
    const auto plan = trackPlan(song, { "pad" });
    const auto stem = build(plan);

    EXPECT_EQ(trackIds(stem.song), (Ids { "pad", "kick" })) << "a track that only shares the bus stays out";
    EXPECT_EQ(nodeIds(stem.song), (Ids { "A" }));
    EXPECT_TRUE(stem.routing.routingTargets.empty()) << "bus A is the stem's own path and is heard";
    EXPECT_TRUE(stem.routing.captureNodes.empty());
    const auto& kick = *stem.song.findTrack("kick");
    EXPECT_TRUE(kick.auxiliaryOwner) << "the kick drives the detector without being heard";
    // Kick's sends are kept unchanged, so the detector on A still receives its key.
    EXPECT_EQ(kick.sends, song.tracks[2].sends);
    EXPECT_FALSE(stem.song.findTrack("pad")->auxiliaryOwner);
    EXPECT_EQ(*plan.song, song) << "the plan's song is only read";
}

TEST(BounceStemSong, ADetectorBusOutsideThePathIsKeptAsARoutingTarget)
{
    // pad -> A; gtr -> B; B keys a compressor on A; "organ" plays elsewhere and keys nothing kept.
    auto song = mixSong(
        { track("pad", "A", { sidechain("to-organ", "organ") }), track("gtr", "B"), track("organ", "C") },
        { node("A"), node("B"), node("C") });
    // Index 1 is B; its sidechain to A makes B a key source for the stem's own bus.
    song.routingNodes[1].sends = { sidechain("b-sc", "A") };
    // Only pad is selected. gtr comes along because B, which it feeds, keys A, while organ on C
    // feeds nothing the stem keeps.
    const auto stem = build(trackPlan(song, { "pad" }));
    EXPECT_EQ(trackIds(stem.song), (Ids { "pad", "gtr" })) << "a detector outside the path keeps nothing";
    EXPECT_EQ(nodeIds(stem.song), (Ids { "A", "B" }));
    EXPECT_EQ(stem.routing.routingTargets, (Ids { "B" })) << "B only drives the detector";
    EXPECT_TRUE(stem.song.findTrack("gtr")->auxiliaryOwner);
    EXPECT_TRUE(stem.song.findTrack("pad")->sends.empty()) << "the send to a track left out goes";
}

TEST(BounceStemSong, RefusesADetectorKeyedFromABusThatCarriesOtherTracks)
{
    // pad -> A and sends to B; gtr -> A too; A keys a detector on B.
    auto song =
        mixSong({ track("pad", "A", { send("s", "B") }), track("gtr", "A") }, { node("A"), node("B") });
    // A keys a detector on B, and pad's ordinary send also reaches B.
    song.routingNodes[0].sends = { sidechain("a-sc", "B") };
    const std::string refused =
        "This bus carries both the selected stem and a different full-mix sidechain "
        "detector. Capture the bus, export the complete mix, or use a dedicated detector bus.";
    // With pad alone, A's key to B would also carry gtr's audio while B is reached by pad's send,
    // so the stem is refused.
    EXPECT_EQ(failure([&] { (void)build(trackPlan(song, { "pad" })); }), refused);
    EXPECT_EQ(failure(
                  [&] {
                      (void)build(trackPlan(song, { "pad", "gtr" }));
                  }),
              "accepted")
        << "with every track of the bus in the stem the detector hears exactly the stem";
    // Turning sidechain detectors off removes the conflict.
    auto withoutSidechains = trackPlan(song, { "pad" });
    withoutSidechains.keepSidechainDetectors = false;
    EXPECT_EQ(failure([&] { (void)build(withoutSidechains); }), "accepted");
}

// "kick" feeds bus "drums" and keys the compressor there; it plays two clips of "beat".
Song keyedKickSong()
{
    auto song = mixSong({}, { node("drums") });
    auto beat = test::makePattern("beat", bar);
    // Each play of the pattern adds one short note of pitch 36, so each clip adds one note.
    beat.notes = { test::patternNote(0, 240, 36) };
    song.patterns = { beat };
    auto kick = test::midiTrack("kick");
    kick.outputTarget = "drums";
    kick.sends = { sidechain("sc", "drums") };
    // k1 covers bar 0 and k2 covers bar 1, both playing the same pattern.
    kick.midiClips = { test::makeClip("k1", "beat", 0, bar), test::makeClip("k2", "beat", bar, bar) };
    song.tracks = { kick };
    expandPatternPlacements(song);
    return song;
}

TEST(BounceStemSong, RefusesAPartlySelectedSourceOfAFullDetector)
{
    const auto song = keyedKickSong();
    auto plan = trackPlan(song, { "kick" });
    // Selects only k1 of kick, whose whole output keys the detector on drums.
    plan.midiRegions = { { "kick", "k1" } };
    const std::string partial =
        "A partially selected source also supplies a full sidechain detector. Export separate aligned stems, "
        "select all of that source's clips, use a dedicated detector track, or turn off sidechains in "
        "Advanced.";
    EXPECT_EQ(failure([&] { (void)build(plan); }), partial);

    // Each variant removes one side of the conflict: both clips selected, detectors off, or source
    // effects off.
    auto whole = plan;
    whole.midiRegions = { { "kick", "k1" }, { "kick", "k2" } };
    auto noSidechains = plan;
    noSidechains.keepSidechainDetectors = false;
    auto dry = plan;
    dry.includeSourceEffects = false;
    for (const auto* accepted : { &whole, &noSidechains, &dry })
        EXPECT_EQ(failure([&] { (void)build(*accepted); }), "accepted");

    // With detectors off, only k1's note is left; k2's lies outside the selection.
    const auto stem = build(noSidechains);
    ASSERT_EQ(stem.song.tracks.size(), 1u);
    EXPECT_EQ(stem.song.tracks[0].notes.size(), 1u) << "only the selected region's note plays";
}

TEST(BounceStemSong, ANodeStemCapturesItsBusWithEverythingUpstream)
{
    // t1 (soloed) and t2 (muted) -> A; t3 keys A; A -> B; t4 -> B.
    auto t1 = track("t1", "A");
    t1.solo = true;
    auto t2 = track("t2", "A");
    t2.mute = true;
    // t4 feeds B, downstream of A, and R has nothing routed to it, so neither belongs to A's stem.
    const auto song = mixSong({ t1, t2, track("t3", {}, { sidechain("sc", "A") }), track("t4", "B") },
                              { node("A", 0, "B"), node("B"), node("R", 1) });
    const auto stem = build(nodePlan(song, { "A" }));

    // A node stem captures A itself instead of listing detector routing targets.
    EXPECT_EQ(stem.routing.captureNodes, (Ids { "A" }));
    EXPECT_TRUE(stem.routing.routingTargets.empty());
    EXPECT_EQ(trackIds(stem.song), (Ids { "t1", "t2", "t3" }));
    EXPECT_EQ(nodeIds(stem.song), (Ids { "A" })) << "downstream and unrelated nodes go";
    EXPECT_EQ(stem.song.routingNodes[0].outputTarget, "") << "its output falls back to the master";
    const auto muted = [&](const char* id) { return stem.song.findTrack(id)->mute; };
    EXPECT_FALSE(muted("t1"));
    EXPECT_TRUE(muted("t2")) << "its own mute applies";
    EXPECT_TRUE(muted("t3")) << "the solo of t1 applies";
    // t3 stays as an ordinary track here, unlike the auxiliary key in a track stem.
    EXPECT_FALSE(stem.song.findTrack("t3")->auxiliaryOwner);
    // Solo is cleared once it has been turned into mutes on the other tracks.
    EXPECT_FALSE(stem.song.findTrack("t1")->solo);
}

TEST(BounceStemSong, MuteAndSoloOfATrackStemFollowTheOption)
{
    auto lead = track("lead");
    // lead is muted and other is soloed, so honouring either flag would silence lead.
    lead.mute = true;
    auto other = track("other");
    other.solo = true;
    const auto song = mixSong({ lead, other }, {});
    auto plan = trackPlan(song, { "lead" });
    EXPECT_FALSE(build(plan).song.findTrack("lead")->mute) << "a chosen track is heard";
    plan.honorMuteSolo = true;
    EXPECT_TRUE(build(plan).song.findTrack("lead")->mute);
}

TEST(BounceStemSong, WithoutSourceEffectsTracksPlayDryToTheMaster)
{
    // The split kit song supplies kit parts that meet in a generated kit mix node.
    auto song = test::splitKitSong();
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    auto lead = track("lead", "A", { send("s", "R") });
    lead.effects = { effect("eq") };
    song.tracks.push_back(lead);
    // A carries its own bus effect; R receives lead's send s.
    song.routingNodes = { node("A"), node("R", 1) };
    song.routingNodes[0].effects = { effect("bus-comp") };
    song.masterEffects = { effect("limiter") };
    // A plugin lane on lead's eq slot, which the dry stem removes.
    AutomationLane eqGain;
    eqGain.id = "eq-gain";
    eqGain.targetId = "lead";
    eqGain.target = AutomationTarget::pluginParameter;
    eqGain.parameterId = "gain";
    eqGain.pluginSlotId = "eq";
    eqGain.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, "p" } };
    // A copy aimed at lead's volume, a fader lane with no plugin slot.
    auto leadVolume = eqGain;
    leadVolume.id = "lead-volume";
    leadVolume.target = AutomationTarget::volume;
    leadVolume.parameterId.clear();
    leadVolume.pluginSlotId.clear();
    song.automationLanes = { eqGain, leadVolume };
    expandPatternPlacements(song);
    auto plan = trackPlan(song, { "kit", "lead" });
    // Dry stems keep no inserts, sends or bus routing for the chosen tracks.
    plan.includeSourceEffects = false;
    const auto stem = build(plan);

    EXPECT_EQ(nodeIds(stem.song), (Ids { "__kit_mix_kit" })) << "only the kit mix stays";
    const auto& dry = *stem.song.findTrack("lead");
    EXPECT_TRUE(dry.effects.empty() && dry.sends.empty());
    EXPECT_EQ(dry.outputTarget, "");
    EXPECT_EQ(stem.song.findTrack("kick")->outputTarget, "__kit_mix_kit")
        << "kit parts still meet in the kit mix";
    EXPECT_TRUE(stem.song.masterEffects.empty());
    ASSERT_EQ(stem.song.automationLanes.size(), 1u) << "the removed insert's lane goes, the fader's stays";
    EXPECT_EQ(stem.song.automationLanes[0].id, "lead-volume");
}

TEST(BounceStemSong, WithoutSharedReturnsATrackStemLosesThemAndANodeStemKeepsThem)
{
    auto lead = track("lead", "A", { send("s", "R") });
    lead.locked = true;
    auto song = mixSong({ lead }, { node("A"), node("R", 1) });
    // A lane on lead's send, with the send id s in parameterId.
    AutomationLane sendLevel;
    sendLevel.id = "lane";
    sendLevel.targetId = "lead";
    sendLevel.target = AutomationTarget::sendLevel;
    sendLevel.parameterId = "s";
    sendLevel.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, "p" } };
    song.automationLanes = { sendLevel };
    auto plan = trackPlan(song, { "lead" });
    // Without shared returns, R and the send to it go, while lead keeps its path through A.
    plan.includeSharedReturns = false;
    const auto stem = build(plan);
    EXPECT_EQ(nodeIds(stem.song), (Ids { "A" }));
    EXPECT_TRUE(stem.song.tracks[0].sends.empty());
    EXPECT_TRUE(stem.song.tracks[0].locked) << "a locked track's return is removed all the same";
    EXPECT_TRUE(stem.song.automationLanes.empty()) << "the level lane of the removed send goes with it";

    // When R is the stem's own node, the option does not remove it.
    auto nodes = nodePlan(song, { "R" });
    nodes.includeSharedReturns = false;
    EXPECT_EQ(nodeIds(build(nodes).song), (Ids { "R" }));
}

TEST(BounceStemSong, TrimsMidiToTheRangeAndReleasesEverythingAtItsEnd)
{
    auto lead = test::midiTrack("lead");
    // Notes at 0, at bar 3 lasting two bars so they cross bar 4, and exactly at bar 4.
    lead.notes = { test::patternNote(0, 960, 60), test::patternNote(3 * bar, 2 * bar, 62),
                   test::patternNote(4 * bar, 960, 64) };
    // Controller events at tick 100, at bar 4, and one tick after bar 4.
    lead.controllers = { test::controllerEvent(100, 1, 10), test::controllerEvent(4 * bar, 7, 99),
                         test::controllerEvent(4 * bar + 1, 7, 98) };
    auto song = mixSong({ lead }, {});
    song.arrangementBars = 8;
    auto plan = trackPlan(song, { "lead" });
    // Ends the plan at bar 4 of an 8-bar song and recomputes seconds and frames so they match the
    // new end.
    plan.endTick = 4 * bar;
    plan.endSeconds = secondsAtTick(song, plan.endTick);
    tests::computeBounceFrames(plan);
    const auto stem = build(plan);

    const auto& notes = stem.song.tracks[0].notes;
    ASSERT_EQ(notes.size(), 2u) << "a note starting at the end is dropped";
    EXPECT_EQ(notes[1].length, bar) << "a note crossing the end stops there";
    const auto& controllers = stem.song.tracks[0].controllers;
    // Six events: controller 1 at tick 100, controller 7 at bar 4 with its value 99, and four more
    // the stem adds with value 0 at the end tick. The event one tick after the end is gone.
    ASSERT_EQ(controllers.size(), 6u);
    const Ids expectedNumbers { "1", "7", "64", "66", "69", "123" };
    for (std::size_t i = 0; i < controllers.size(); ++i)
    {
        EXPECT_EQ(std::to_string(controllers[i].controller), expectedNumbers[i]) << i;
        if (i > 0)
        {
            EXPECT_EQ(controllers[i].tick, 4 * bar) << i;
            EXPECT_TRUE(i == 1 || controllers[i].value == 0) << i;
        }
    }
    // The stem song keeps no MIDI clips; the trimmed notes are all it plays.
    EXPECT_TRUE(stem.song.tracks[0].midiClips.empty());
    // The plan has one stem, so index 1 is refused.
    EXPECT_EQ(failure([&] { (void)build(plan, 1); }), "The requested bounce stem does not exist.");
}

TEST(BounceStemSong, AFrozenInstrumentPlaysThroughItsAudioTrack)
{
    auto source = track("synth");
    auto audio = test::audioTrack("synth-audio");
    // One second of stereo audio at 48 kHz, 0.25 in every sample.
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 48000;
    asset->channels = 2;
    asset->floatSamples.assign(2 * 48000, 0.25f);
    AudioClip clip;
    clip.id = "frozen";
    clip.asset = asset;
    clip.frameCount = 48000;
    audio.audioClips = { clip };
    // keys sends its sidechain to the frozen source synth, not to the audio track.
    auto keys = track("keys", {}, { sidechain("sc", "synth") });
    auto song = mixSong({ source, audio, keys }, {});
    FrozenTrackLink link;
    link.id = "link";
    link.sourceTrackId = "synth";
    link.audioTrackId = "synth-audio";
    // The release tail the link records for the frozen render.
    link.releaseTailFrames = 4800;
    song.frozenTracks = { link };
    // The stem names the audio track, not the source track synth.
    const auto stem = build(trackPlan(song, { "synth-audio", "keys" }));

    EXPECT_EQ(trackIds(stem.song), (Ids { "synth-audio", "keys" }));
    EXPECT_TRUE(stem.song.frozenTracks.empty());
    // The sidechain to synth is redirected to the track that now plays it.
    EXPECT_EQ(stem.song.findTrack("keys")->sends[0].targetId, "synth-audio");
    EXPECT_EQ(stem.song.findTrack("synth-audio")->audioClips[0].releaseTailFrames, 4800)
        << "the plan ends at the song's end, so the recorded release tail plays";
}

TEST(BounceStemSong, ARegionStemRefusesTracksItDidNotSelect)
{
    auto song = keyedKickSong();
    // Clearing kick's sends removes its detector key, so only the selection checks below can
    // refuse.
    song.tracks[0].sends.clear();
    song.tracks.push_back(track("other", "drums"));
    song.tracks.push_back(test::audioTrack("loop"));
    auto plan = trackPlan(song, { "kick", "other" });
    // Regions select only kick's k1, so other's place in the stem is refused.
    plan.midiRegions = { { "kick", "k1" } };
    EXPECT_EQ(failure([&] { (void)build(plan); }), "The bounce stem contains an unselected MIDI track.");
    // Swapping other for the audio track loop draws the audio refusal instead.
    plan.stems[0].trackIds = { "kick", "loop" };
    EXPECT_EQ(failure([&] { (void)build(plan); }), "MIDI-region selection cannot include an audio track.");
}

TEST(BounceStemSong, ASelectedKitPartBringsItsKitWithTheOtherPartsSilent)
{
    auto song = test::splitKitSong();
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    // A second kick placement, not selected.
    auto again = song.tracks[1].midiClips[0];
    again.id = "kick-clip-2";
    again.start = 2 * bar;
    song.tracks[1].midiClips.push_back(again);
    expandPatternPlacements(song);
    auto plan = trackPlan(song, { "kick" });
    // Only the first kick placement is selected.
    plan.midiRegions = { { "kick", "kick-clip" } };
    const auto stem = build(plan);

    // The selected part brings its kit owner, the sibling snare part and the kit mix node.
    EXPECT_EQ(trackIds(stem.song), (Ids { "kit", "kick", "snare" }));
    EXPECT_EQ(nodeIds(stem.song), (Ids { "__kit_mix_kit" }));
    EXPECT_FALSE(stem.song.findTrack("kick")->mute);
    EXPECT_TRUE(stem.song.findTrack("snare")->mute) << "it only came along with its kit";
    EXPECT_FALSE(stem.song.findTrack("kit")->auxiliaryOwner);
    const auto& kitNotes = stem.song.findTrack("kit")->notes;
    EXPECT_EQ(
        std::count_if(kitNotes.begin(), kitNotes.end(), [](const Note& note) { return note.pitch == 36; }), 1)
        << "only the selected kick placement reaches the kit";
}

TEST(BounceStemSong, APatternStemHearsItsDetectorAudioInPatternTime)
{
    // "loop" keys a detector on "lead" with a clip that starts where the placement does (bar 4).
    auto arrangement = tests::placementSong();
    auto loop = test::audioTrack("loop");
    loop.sends = { sidechain("sc", "lead") };
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "hit-audio";
    asset->sampleRate = 48000;
    asset->channels = 1;
    // One second of mono audio at 48 kHz.
    asset->floatSamples.assign(48000, 0.5f);
    AudioClip clip;
    clip.id = "hit";
    clip.asset = asset;
    // Bar 4 is where clip c places pattern p on lead.
    clip.start = 4 * bar;
    clip.frameCount = 48000;
    loop.audioClips = { clip };
    arrangement.tracks.push_back(loop);
    // A source-local plan delivers the pattern in its own time and keeps the arrangement aside.
    const auto plan = tests::sourceLocalPlan(arrangement);

    const auto stem = build(plan);
    EXPECT_EQ(trackIds(stem.song), (Ids { "lead", "loop" }));
    const auto& detector = *stem.song.findTrack("loop");
    EXPECT_TRUE(detector.auxiliaryOwner);
    ASSERT_EQ(detector.audioClips.size(), 1u);
    EXPECT_EQ(detector.audioClips[0].start, 0) << "the placement's start is the pattern's tick 0";
    EXPECT_EQ(detector.audioClips[0].frameCount, 48000u);
    EXPECT_EQ(stem.song.findTrack("lead")->notes.size(), 2u);

    // With false as the last argument, the detector audio is not moved into pattern time.
    const auto planned = buildBounceStemSong(plan, 0, AudioRenderControl {}, false);
    EXPECT_TRUE(planned.song.findTrack("loop")->audioClips.empty())
        << "without detector audio the arrangement clip lies past the pattern's end";
    EXPECT_EQ(*plan.arrangementSong,
              [&]
              {
                  auto expanded = arrangement;
                  expandPatternPlacements(expanded);
                  return expanded;
              }())
        << "the arrangement is only read";
}

TEST(BounceStemSong, APlannedNoteSelectionPlaysOnlyThoseNotesOverTheirRange)
{
    auto arrangement = tests::placementSong();
    // Index 1 is the added pad. Its note at bar 4 + 2,000 ticks falls inside the selected note's
    // arrangement span, 17,280 to 18,240.
    arrangement.tracks.push_back(track("pad"));
    arrangement.tracks[1].notes = { test::patternNote(4 * bar + 2000, 100, 40, "pad-note") };
    expandPatternPlacements(arrangement);
    MidiBounceRequest request;
    request.sampleRate = 48000.0;
    MidiBounceNoteSelection notes;
    notes.trackId = "lead";
    notes.patternId = "p";
    notes.clipId = "c";
    // Note index 1 of pattern p plays from tick 1,920 of the pattern.
    notes.noteIndices = { 1 };
    request.selection.notes = notes;
    const auto plan = planMidiBounce(arrangement, request);
    ASSERT_EQ(plan->arrangementStartTick, 4 * bar + 1920);

    const auto stem = build(*plan);
    EXPECT_EQ(trackIds(stem.song), (Ids { "lead" })) << "the other tracks play along only as detectors";
    const auto& lead = stem.song.tracks[0].notes;
    ASSERT_EQ(lead.size(), 1u);
    // In pattern time the note keeps its start of 1,920, not its arrangement tick.
    EXPECT_EQ(lead[0].start, 1920);
    EXPECT_EQ(lead[0].pitch, 64);
}

TEST(BounceStemSong, TheMasterIsNeutralForNodeStemsAndWithoutMasterProcessing)
{
    auto song = mixSong({ track("lead", "A") }, { node("A") });
    // A master that is not neutral: half gain, muted, a limiter, and a volume lane with no target
    // id.
    song.masterGain = 0.5f;
    song.masterMute = true;
    song.masterEffects = { effect("limiter") };
    AutomationLane masterVolume;
    masterVolume.id = "master-volume";
    masterVolume.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, "p" } };
    song.automationLanes = { masterVolume };

    // A track stem with master processing keeps the gain, effect and lane as they are.
    const auto processed = build(trackPlan(song, { "lead" })).song;
    EXPECT_EQ(processed.masterGain, 0.5f);
    EXPECT_EQ(processed.masterEffects.size(), 1u);
    EXPECT_EQ(processed.automationLanes.size(), 1u);

    auto unprocessed = trackPlan(song, { "lead" });
    unprocessed.includeMasterProcessing = false;
    // Turning master processing off and building a node stem both reset the master to unity gain,
    // unmuted, with no effects or lanes.
    for (const auto& neutral : { build(unprocessed).song, build(nodePlan(song, { "A" })).song })
    {
        EXPECT_EQ(neutral.masterGain, 1.0f);
        EXPECT_FALSE(neutral.masterMute);
        EXPECT_TRUE(neutral.masterEffects.empty());
        EXPECT_TRUE(neutral.automationLanes.empty());
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
