/*
 * Drives the graph builder through the EngineGraph fixture: each test fills a Song with tracks,
 * buses, sends and plug-in doubles, then calls buildGraph, makeEngineSong, planDelayCompensation
 * or relocate and reads the resulting nodes, routes, delay pool, tails and notices on impl. The
 * fixture helpers node and route look up built nodes by track id and routes by source and target,
 * loadError returns a refusal's text, and created lists the plug-in doubles the factory made. The
 * latency cases work at 48000 samples per second, where 10 seconds is 480000 samples, against a
 * pool of 8388608 floats, which is 32 MiB. Audio-thread calls run inside allocation, malloc and
 * lock counters that must all stay at zero.
 */
#include "EngineGraphFixture.h"
#include "PluginHostingDoubles.h"
#include "TestProcessor.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/MallocProbe.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "engine/graph/EngineSong.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/ReadyPluginRecords.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::EngineGraph;
using tests::makeBus;
using tests::makeTrack;
using tests::preparedKitSong;

// makeEngineSong turns every empty target into an explicit master routing node that carries the
// song's master gain, pan, mute and effects. Here a track already uses the id
// "__quillvane_master__", so the expected master id gains a third trailing underscore.
TEST(EngineSong, TheMasterBecomesAnExplicitNodeThatEveryEmptyTargetNames)
{
    Song song;
    song.tracks.push_back(makeTrack("__quillvane_master__", "Lead"));
    // A send with an empty target must also be rewritten to name the master.
    song.tracks[0].sends.push_back({ "s1", "", 0.5f, false, true, false });
    song.routingNodes.push_back(makeBus("bus"));
    // An automation lane with no target counts as aimed at the master.
    song.automationLanes.emplace_back().targetId = "";
    song.masterGain = 0.8f;
    song.masterPan = -0.25f;
    song.masterMute = true;
    song.masterEffects.push_back(
        PluginState { "m1", "Limiter", "Quillvane", "quillvane.stock.limiter", "", "", false, false });

    const Song engineSong = makeEngineSong(song);
    const std::string master = "__quillvane_master___";
    EXPECT_EQ(engineSong.engineRoutingText, master);
    EXPECT_EQ(engineSong.tracks[0].outputTarget, master);
    EXPECT_EQ(engineSong.tracks[0].sends[0].targetId, master);
    EXPECT_EQ(engineSong.routingNodes[0].outputTarget, master);
    EXPECT_EQ(engineSong.automationLanes[0].targetId, master);
    // The bus stays first and the master is appended after it, giving two routing nodes.
    ASSERT_EQ(engineSong.routingNodes.size(), 2U);
    const RoutingNode& node = engineSong.routingNodes.back();
    EXPECT_EQ(node.id, master);
    EXPECT_EQ(node.name, "Master");
    EXPECT_EQ(node.outputTarget, "");
    EXPECT_EQ(node.gain, 0.8f);
    EXPECT_EQ(node.pan, -0.25f);
    EXPECT_TRUE(node.mute);
    EXPECT_EQ(node.effects, song.masterEffects);
    EXPECT_TRUE(node.sends.empty());
    // The master is neither a kit mix nor a kit-mix solo, and it has no sends of its own.
    EXPECT_FALSE(node.kitMix || node.kitMixSolo);

    // A prepared song is played as it is.
    EXPECT_EQ(makeEngineSong(engineSong), engineSong);

    // makeGraphTracks lists the track, the bus and the master in that order; the master record
    // comes from a routing node and gets track kind 1.
    const auto records = makeGraphTracks(engineSong);
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[2].track.id, master);
    EXPECT_EQ(records[2].track.trackKind, 1);
    EXPECT_TRUE(records[2].fromRoutingNode);
}

// Graph order is song tracks, then routing nodes, with the master appended last and processed
// last. With a and b first, the bus third and the master fourth, four routes form: a to the bus, b
// and the bus to the master, and the master out to nowhere, destination -1.
TEST_F(EngineGraph, TheGraphIsTheTracksThenTheRoutingNodesWithTheMasterLast)
{
    Song song;
    song.tracks = { makeTrack("a"), makeTrack("b") };
    song.tracks[0].outputTarget = "bus";
    song.routingNodes.push_back(makeBus("bus"));
    impl->buildGraph(song);

    ASSERT_EQ(impl->nodes.size(), 4U);
    EXPECT_EQ(impl->nodes[3]->track.id, "__quillvane_master__");
    EXPECT_EQ(impl->processingOrder.back(), 3);
    EXPECT_EQ(route("bus", "__quillvane_master__").destination, 3);
    EXPECT_EQ(route("__quillvane_master__", "").destination, -1);
    EXPECT_EQ(impl->routes.size(), 4U);
    // Buses are bus-like and exempt from solo; plain tracks are neither.
    EXPECT_TRUE(node("bus").busLike && node("bus").soloExempt);
    EXPECT_FALSE(node("a").busLike || node("a").soloExempt);
    EXPECT_TRUE(impl->delayPool.empty()); // no plug-ins, no pool
}

// The expected values trace the song tail: with only tracks it is the track tail plus the master
// tail plus 1.5 s, so 2 + 3 + 1.5 = 6.5 and 0 + 0 + 1.5 = 1.5. Any routing node makes it 10 s
// without a notice, and a sum past 10 s, such as 9 + 1.5 = 10.5 or an infinite tail, is capped at
// 10 with a notice.
TEST_F(EngineGraph, TheSongTailFollowsTheTracksAndMasterOrIsTenSecondsWithRoutingNodes)
{
    const double infinite = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double trackTail;
        double masterTail;
        bool bus;
        double songTail;
        bool capped;
    };
    const Case cases[] = {
        { "tracks only", 2.0, 3.0, false, 6.5, false },  { "no plug-ins", 0.0, 0.0, false, 1.5, false },
        { "an empty bus", 0.0, 0.0, true, 10.0, false }, { "too long", 9.0, 0.0, false, 10.0, true },
        { "endless", infinite, 0.0, false, 10.0, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song;
        song.tracks.push_back(makeTrack("lead", "Lead"));
        // A zero tail adds no plug-in, so the no-plug-ins case leaves every chain empty.
        if (c.trackTail != 0.0)
            song.tracks[0].effects.push_back(plugin("fx", { 0, c.trackTail }));
        if (c.masterTail != 0.0)
            song.masterEffects.push_back(plugin("master-fx", { 0, c.masterTail }));
        if (c.bus)
            song.routingNodes.push_back(makeBus("bus"));
        impl->buildGraph(song);
        EXPECT_DOUBLE_EQ(impl->songTailSeconds, c.songTail);
        // The cap notice names the track by its display name, not its id.
        const std::vector<std::string> notices =
            c.capped ? std::vector<std::string> { "Lead: the combined plug-in tail is capped at 10 seconds." }
                     : std::vector<std::string> {};
        EXPECT_EQ(impl->streamingNotices, notices);
    }
}

// Starting gains follow two pan laws: a centred track uses constant power, 0.65 × cos(π/4) ≈
// 0.4596 per side, while a centred bus keeps its full 0.65 on both sides; hard left gives 1 and 0
// for either kind. Current gains start equal to their targets, so nothing ramps at load.
TEST_F(EngineGraph, NodesStartWithTheirPanLawAndTheSoloRule)
{
    struct Case
    {
        const char* name;
        bool bus;
        float gain;
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        { "bus hard left", true, 1.0f, -1.0f, 1.0f, 0.0f },
        { "track hard left", false, 1.0f, -1.0f, 1.0f, 0.0f },
        { "track centred", false, 0.65f, 0.0f, 0.4596194f, 0.4596194f },
        { "bus centred", true, 0.65f, 0.0f, 0.65f, 0.65f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song;
        if (c.bus)
        {
            song.routingNodes.push_back(makeBus("x", c.gain, c.pan));
        }
        else
        {
            song.tracks.push_back(makeTrack("x"));
            song.tracks[0].gain = c.gain;
            song.tracks[0].pan = c.pan;
        }
        impl->buildGraph(song);
        EXPECT_NEAR(node("x").targetLeftGain, c.left, 1e-6);
        EXPECT_NEAR(node("x").targetRightGain, c.right, 1e-6);
        EXPECT_EQ(node("x").currentLeftGain, node("x").targetLeftGain);
    }
}

// Solo silences only other song tracks: "other" and the kit's part track "snare" drop to zero,
// while the soloed track, the kit, the buses, the return and the master keep their gains.
TEST_F(EngineGraph, ASoloedTrackSilencesOnlyTheOtherSongTracks)
{
    Song song = preparedKitSong();
    song.tracks[0].solo = true;
    RoutingNode verb = makeBus("verb", 0.5f);
    verb.type = 1; // a return
    verb.outputTarget = "M";
    // The return is inserted ahead of the song's last routing node.
    song.routingNodes.insert(song.routingNodes.end() - 1, verb);
    impl->buildGraph(song);

    // The constant-power centre gain of a channel at 0.65.
    const float centred = 0.65f * std::cos(static_cast<float>(M_PI) / 4.0f);
    EXPECT_NEAR(node("lead").targetLeftGain, centred, 1e-6);
    EXPECT_EQ(node("other").targetLeftGain, 0.0f);
    EXPECT_EQ(node("snare").targetLeftGain, 0.0f); // a part track is a song track
    EXPECT_NEAR(node("kit").targetLeftGain, centred, 1e-6);
    EXPECT_NEAR(node("bus").targetLeftGain, 0.65f, 1e-6);
    EXPECT_NEAR(node("verb").targetRightGain, 0.5f, 1e-6);
    // The kit's mix channel pans with constant power although it is bus-like.
    EXPECT_NEAR(node("__kit_mix_kit").targetRightGain, centred, 1e-6);
    EXPECT_NEAR(node("M").targetLeftGain, 1.0f, 1e-6);
    // The part track points at the kit mix node's index and itself counts as bus-like.
    EXPECT_EQ(node("snare").kitMixNode, 5);
    EXPECT_TRUE(node("snare").busLike);
}

// A shared kit instrument must keep pad outputs: a pad count of 0 or -1 refuses the load with the
// Drum-mode text, while sixteen pads load with the drum double set to feed separate pads.
TEST_F(EngineGraph, AKitSourceMustKeepItsPadOutputs)
{
    struct Case
    {
        const char* name;
        int pads;
        bool loads;
    };
    for (const Case& c : { Case { "no pads", 0, false }, Case { "no pad outputs at all", -1, false },
                           Case { "sixteen pads", 16, true } })
    {
        SCOPED_TRACE(c.name);
        Song song = preparedKitSong();
        // The fourth value passed to plugin carries the case's pad count.
        song.tracks[2].instrument = plugin("drums", { 0, 0.0, false, c.pads }, true);
        const std::string error = loadError(song);
        if (!c.loads)
        {
            EXPECT_EQ(error, "The shared kit instrument must remain in Drum mode.");
            continue;
        }
        EXPECT_EQ(error, "");
        // The kit node's first chain slot holds the drum double.
        auto* drums = dynamic_cast<tests::TestDrumProcessor*>(node("kit").chain.front().processor.get());
        ASSERT_NE(drums, nullptr);
        EXPECT_TRUE(drums->feedsSeparatePads);
    }
}

// Delay compensation pads every path to the slowest: with a at 100 and b at 300 samples, a's route
// to the master waits 300 − 100 = 200 and b's waits none, the master's input latency is 300, and
// the pool uses 200 samples for each of two channels, 400 in all. Once a plug-in exists, the pool
// is 8388608 floats, 32 MiB.
TEST_F(EngineGraph, DelayCompensationAlignsEveryPathToTheMaster)
{
    Song song;
    song.tracks = { makeTrack("a"), makeTrack("b") };
    song.tracks[0].effects.push_back(plugin("fa", { 100 }));
    song.tracks[1].effects.push_back(plugin("fb", { 300 }));
    impl->buildGraph(song);

    EXPECT_EQ(route("a", "__quillvane_master__").delay.length, 200);
    EXPECT_EQ(route("b", "__quillvane_master__").delay.length, 0);
    EXPECT_EQ(route("__quillvane_master__", "").delay.length, 0);
    EXPECT_EQ(impl->deviceLatency, 300);
    EXPECT_EQ(impl->routingLatency, 300);
    EXPECT_EQ(node("__quillvane_master__").inputLatency, 300);
    EXPECT_EQ(impl->delayPoolInUse, 400);
    EXPECT_EQ(impl->delayPool.size(), 8'388'608U);
}

// Inserts of 240000 and 240001 samples add up to 480001, one sample past 10 seconds at 48 kHz, so
// the track is refused.
TEST_F(EngineGraph, LatencyLimitsRefuseTheLoadWithTheUsersText)
{
    Song tooSlow;
    tooSlow.tracks.push_back(makeTrack("a"));
    tooSlow.tracks[0].effects = { plugin("f1", { 240000 }), plugin("f2", { 240001 }) };
    EXPECT_EQ(loadError(tooSlow), "The track's streaming plug-in latency exceeds 10 seconds.");

    // Each plain track waits 10 s for the slow one in its own stretch of the pool: eight fit.
    Song crowded;
    crowded.tracks.push_back(makeTrack("slow"));
    crowded.tracks[0].effects.push_back(plugin("slow-fx", { 480000 }));
    for (int plain = 0; plain < 8; ++plain)
        crowded.tracks.push_back(makeTrack("plain" + std::to_string(plain)));
    EXPECT_EQ(loadError(crowded), "");
    // Eight plain tracks each wait 480000 samples on two channels: 8 × 2 × 480000 = 7680000
    // floats, within the 8388608-float pool.
    EXPECT_EQ(impl->delayPoolInUse, 8 * 2 * 480000);

    // A ninth needs 9 × 2 × 480000 = 8640000 floats, more than the pool holds, so the load is
    // refused.
    crowded.tracks.push_back(makeTrack("one too many"));
    EXPECT_EQ(loadError(crowded), "Plug-in delay compensation exceeds the 32 MiB limit. Bypass high-latency "
                                  "inserts and reload playback.");
    EXPECT_EQ(engine->failureMessage(), ""); // the refusal went to the caller, not into the engine
}

// planDelayCompensation(true) replans while streaming when a loaded plug-in's latency changes. An
// unchanged latency needs no fade. A rise to 250 moves the plan to 250 with a 240-sample fade. A
// latency past 10 seconds fails with a message and keeps the plan in force. During an export, any
// change fails with latencyChangedDuringExport.
TEST_F(EngineGraph, ALatencyChangeWhileStreamingIsPlannedAgainOrStopsPlayback)
{
    Song song;
    song.tracks = { makeTrack("bass", "Bass"), makeTrack("keys") };
    song.tracks[0].effects.push_back(plugin("fx", { 100 }));
    impl->buildGraph(song);
    // The plan is run on a loaded graph, as it is while streaming.
    impl->loaded = true;
    auto& processor = *node("bass").chain.front().processor;

    EXPECT_TRUE(impl->planDelayCompensation(true)); // nothing changed
    EXPECT_EQ(impl->latencyFadeSamples, 0);

    processor.setLatencySamples(250);
    EXPECT_TRUE(impl->planDelayCompensation(true));
    EXPECT_EQ(impl->routingLatency, 250);
    // keys now waits the full 250 samples, because bass is the only delayed path.
    EXPECT_EQ(route("keys", "__quillvane_master__").delay.length, 250);
    EXPECT_EQ(impl->latencyFadeSamples, 240);
    EXPECT_EQ(impl->latencyFadeLatency, 250);

    // 480001 samples is one past 10 seconds at 48 kHz.
    processor.setLatencySamples(480001);
    EXPECT_FALSE(impl->planDelayCompensation(true));
    EXPECT_EQ(engine->failureMessage(),
              "Bass: A plug-in reports invalid latency or a routing path exceeds 10 seconds. "
              "Lower its latency settings and reload playback.");
    EXPECT_EQ(impl->routingLatency, 250); // the plan in force stands

    // Clearing the earlier failure lets the export case report its own code.
    impl->failureCode = 0;
    impl->exportRender = true;
    processor.setLatencySamples(300);
    EXPECT_FALSE(impl->planDelayCompensation(true));
    EXPECT_EQ(impl->failureCode.load(), latencyChangedDuringExport);
}

// The planner runs on the audio thread when a plug-in reports a new latency, and a relocation
// clears every delay line there: neither may allocate, free or lock.
TEST_F(EngineGraph, ReplanningAndClearingDelaysStayRealtimeSafe)
{
    Song song;
    song.tracks = { makeTrack("bass", "Bass"), makeTrack("keys"), makeTrack("kick") };
    song.tracks[0].effects.push_back(plugin("fx", { 100 }));
    // kick sends to bass as a sidechain, so the compressor's detector input needs its own delay
    // line.
    song.tracks[2].sends.push_back({ "sc", "bass", 1.0f, true, true, true });
    // The compressor follows fx in bass's chain, adds 10 samples and exposes a detector input.
    song.tracks[0].effects.push_back(plugin("comp", { 10, 0.0, true }));
    impl->buildGraph(song);
    impl->loaded = true;
    // Raising fx from 100 to 4000 samples makes the next plan differ from the one in force.
    node("bass").chain.front().processor->setLatencySamples(4000);
    // Built before the counters start, so its own setup is not counted.
    ArrangementEngine::Impl::NodeStates states;
    // Taken before planning; the checks later read the new length through it, which holds only if
    // the plan updates routes in place.
    const GraphRoute& keys = route("keys", "__quillvane_master__");

    tests::AllocationCounter allocations;
    tests::MallocCounter mallocs;
    tests::LockCounter locks;
    const bool planned = impl->planDelayCompensation(true);
    // A nonzero sample in the keys line that relocate must clear.
    impl->delayPool[static_cast<std::size_t>(keys.delay.offset + keys.delay.length)] = 1.0f; // right channel
    impl->relocate(0, states, true);
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(allocations.deletes(), 0U);
    EXPECT_EQ(mallocs.allocations(), 0U);
    EXPECT_EQ(locks.locks(), 0U);

    ASSERT_TRUE(planned);
    // fx's 4000 plus the compressor's 10 give 4010 on bass's path; keys waits all of it, and
    // playback stays muted through 4010 samples of pre-roll.
    EXPECT_EQ(impl->routingLatency, 4010);
    EXPECT_EQ(keys.delay.length, 4010);
    // The detector input waits for the insert before the compressor.
    EXPECT_EQ(node("bass").chain[1].sidechainDelay.length, 4000);
    EXPECT_EQ(node("bass").chain[1].positionLatency, 4000);
    EXPECT_EQ(impl->preRollMuteRemaining, 4010);
    EXPECT_EQ(impl->delayPool[static_cast<std::size_t>(route("keys", "__quillvane_master__").delay.offset)],
              0.0f);
}

// A sidechain send to a chain with no detector input still loads: the route is marked sidechain
// with its send index, the destination is flagged, and a notice names the track. With a detector,
// the slot's sidechain becomes active and no notice appears.
TEST_F(EngineGraph, ASidechainWithoutADetectorInputLoadsWithANotice)
{
    for (const bool detector : { false, true })
    {
        SCOPED_TRACE(detector);
        Song song;
        song.tracks = { makeTrack("kick"), makeTrack("bass", "Bass") };
        song.tracks[0].sends.push_back({ "sc", "bass", 1.0f, true, true, true });
        song.tracks[1].effects.push_back(plugin("comp", { 0, 0.0, detector }));
        impl->buildGraph(song);

        EXPECT_TRUE(node("bass").sidechainDestination);
        EXPECT_EQ(node("bass").chain.front().sidechainActive, detector);
        EXPECT_TRUE(route("kick", "bass").sidechain);
        EXPECT_EQ(route("kick", "bass").sendIndex, 0);
        const std::vector<std::string> notices =
            detector
                ? std::vector<std::string> {}
                : std::vector<std::string> {
                      "Bass: no loaded insert exposes a sidechain input; its detector connection is inactive."
                  };
        EXPECT_EQ(impl->streamingNotices, notices);
    }
}

// Frozen tracks build no chain and bypassed slots are skipped, so only "on" is created. The
// unloaded 500- and 700-sample latencies add nothing, and live's tail is on's 1 s plus 1.5 s.
TEST_F(EngineGraph, FrozenTracksAndBypassedSlotsLoadNoPlugIn)
{
    Song song;
    song.tracks = { makeTrack("frozen"), makeTrack("live") };
    song.tracks[0].effects.push_back(plugin("cold", { 500 }));
    song.tracks[1].effects.push_back(plugin("off", { 700 }));
    song.tracks[1].effects.back().bypassed = true;
    song.tracks[1].effects.push_back(plugin("on", { 0, 1.0 }));
    // The frozen entry names its track by the source track id.
    song.frozenTracks.emplace_back().sourceTrackId = "frozen";
    impl->buildGraph(song);

    EXPECT_EQ(created, std::vector<std::string> { "on" });
    EXPECT_TRUE(node("frozen").frozen);
    EXPECT_TRUE(node("frozen").chain.empty());
    EXPECT_EQ(node("live").chain.size(), 1U);
    EXPECT_EQ(impl->routingLatency, 0);
    EXPECT_DOUBLE_EQ(node("live").tailSeconds, 2.5);
}

// An outside module loads only when the published catalog has a ready record whose fingerprint
// still matches the file, and only while hosting still lists the module as installed.
TEST_F(EngineGraph, AnOutsideModuleLoadsOnlyAsTheCatalogScannedIt)
{
    const tests::TemporaryDirectory folder;
    const auto module = folder.path() / "Synth.vst3";
    // The file's contents feed the fingerprint, so rewriting them later makes the record stale.
    tests::writeTestFile(module, "module");
    tests::installedModules().insert(module.string());

    Song song;
    song.tracks.push_back(makeTrack("t"));
    PluginState outside = plugin("outside");
    tests::makeOutside(outside, module.string());
    song.tracks[0].effects.push_back(outside);

    PluginCatalogEntry record;
    record.location = module.string();
    record.fingerprint = moduleFingerprint(module, nullptr);
    record.status = PluginCatalogStatus::ready;
    PluginCatalogEntry failed = record;
    failed.status = PluginCatalogStatus::scanFailed;

    struct Step
    {
        const char* name;
        std::vector<PluginCatalogEntry> catalog;
        bool touch;
        bool loads;
    };
    const Step steps[] = {
        { "nothing published", {}, false, false },
        { "scan failed", { failed }, false, false },
        { "ready", { record }, false, true },
        { "changed since its scan", { record }, true, false },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Each step publishes its own catalog before building.
        publishReadyPluginRecords(step.catalog);
        if (step.touch)
            tests::writeTestFile(module, "module, rebuilt");
        // Cleared so each step counts only its own factory calls.
        created.clear();
        impl->buildGraph(song);
        // A load shows both as a chain slot and as a factory call.
        EXPECT_EQ(node("t").chain.size(), step.loads ? 1U : 0U);
        EXPECT_EQ(created.size(), step.loads ? 1U : 0U);
    }

    // A module hosting no longer finds is missing whatever the catalog says.
    tests::writeTestFile(module, "module");
    // Restores the scanned contents and a matching ready record, then empties the installed list,
    // so only the installation check can keep the module out.
    publishReadyPluginRecords({ record });
    tests::installedModules().clear();
    impl->buildGraph(song);
    EXPECT_TRUE(node("t").chain.empty());
}

// Sixty-five buses are one over the limit; routing's refusal text reaches loadError unchanged.
TEST_F(EngineGraph, RoutingRefusalsPassThroughVerbatim)
{
    Song song;
    for (int bus = 0; bus < 65; ++bus)
        song.routingNodes.push_back(makeBus("bus" + std::to_string(bus)));
    EXPECT_EQ(loadError(song), "The project supports at most64 buses/returns.");
}

// A freshly built node seeds each send's level word with its level, marks nothing as used,
// publishes a first mix snapshot of gain, pan and solo or mute flags, and starts its smoothing at
// the song's values.
TEST_F(EngineGraph, NodesStartWithTheirSendsFirstSnapshotAndSilentVoices)
{
    Song song;
    song.tracks.push_back(makeTrack("lead"));
    song.tracks[0].gain = 0.65f;
    song.tracks[0].pan = -0.5f;
    song.tracks[0].solo = true;
    song.tracks[0].role = 3;
    song.tracks[0].outputTarget = "verb";
    song.tracks[0].sends = { { "s1", "verb", 0.3f, false, true, false },
                             { "s2", "verb", 1.5f, true, true, false } };
    song.routingNodes.push_back(makeBus("verb"));
    song.routingNodes[0].mute = true;
    impl->buildGraph(song);

    const GraphNode& lead = node("lead");
    ASSERT_EQ(lead.sendStates.size(), 2U);
    for (const auto& [index, level] : { std::pair { 0U, 0.3f }, std::pair { 1U, 1.5f } })
    {
        const std::uint64_t word = lead.sendStates[index].levelWord.load();
        EXPECT_EQ(SendState::lowLevel(word), level);
        EXPECT_LT(SendState::highLevel(word), 0.0f);           // no preview
        EXPECT_EQ(lead.sendStates[index].usedWord.load(), 0U); // not rendered yet
        EXPECT_EQ(lead.sendStates[index].currentLevel, level);
    }

    MixSnapshot::Values shown;
    ASSERT_TRUE(lead.mixSnapshot.tryRead(shown));
    EXPECT_EQ(lead.mixSnapshot.sequence.load(), 2U);
    EXPECT_EQ(shown.gain, 0.65f);
    EXPECT_EQ(shown.pan, -0.5f);
    EXPECT_EQ(shown.flags, MixSnapshot::soloed);
    ASSERT_TRUE(node("verb").mixSnapshot.tryRead(shown));
    EXPECT_EQ(shown.flags, MixSnapshot::muted);
    EXPECT_EQ(lead.smoothedGain, 0.65f);
    EXPECT_EQ(lead.smoothedPanTarget, -0.5f);

    // The role voices: all silent, the ambience sized for 48 kHz.
    EXPECT_EQ(lead.voices.role, 3);
    EXPECT_EQ(lead.voices.sampleRate, 48000.0);
    EXPECT_TRUE(std::none_of(lead.voices.voices.begin(), lead.voices.voices.end(),
                             [](const RoleVoice& voice) { return voice.active != 0; }));
    EXPECT_EQ(lead.voices.firstAmbience.size(), 5425U);
    EXPECT_EQ(lead.voices.secondAmbience.size(), 7153U);

    // No solo audition after a load: every node and route audible at full route gain.
    EXPECT_FALSE(impl->soloAuditionActive);
    // Solo bytes and the route mask hold one entry per node and per route, all set to 1.
    EXPECT_EQ(impl->soloNodeBytes, std::vector<std::uint8_t>(impl->nodes.size(), 1));
    EXPECT_EQ(impl->soloRouteMask, std::vector<std::uint8_t>(impl->routes.size(), 1));
    EXPECT_EQ(impl->routes.size(), 5U); // output, two sends, the bus and the master
    // Route gains start at their targets, so nothing ramps in on the first block.
    for (const auto& each : impl->routes)
        EXPECT_EQ(each.gain, each.targetGain);
}

// Audio regions with a release lengthen a node's tail by how far they end past the musical end at
// 48000 samples per second: 4 × 48000 samples past 96000 is 4 s. The second track's half-second
// release is expected to give 1.5 s, a region 9 s past without a release adds nothing, and the
// song tail takes the longest.
TEST_F(EngineGraph, AFrozenInstrumentsReleaseLengthensItsNodesTail)
{
    Song song;
    song.tracks = { makeTrack("frozen audio"), makeTrack("short release"), makeTrack("plain audio") };
    song.tracks[0].trackKind = 1;
    song.tracks[0].effects.push_back(plugin("fx", { 0, 1.0 }));
    song.tracks[2].trackKind = 1;
    ArrangementEngine::PreparedSchedule::Data schedule;
    schedule.tracks.resize(4);
    const auto region = [](std::int64_t end, bool release)
    {
        ScheduleAudioRegion made;
        made.endSample = end;
        made.hasRelease = release;
        return made;
    };
    impl->musicalEndSample = 96'000;
    schedule.tracks[0].audioRegions = { region(96'000 + 4 * 48'000, true), region(96'000, false) };
    schedule.tracks[1].audioRegions = { region(96'000 + 24'000, true) };
    schedule.tracks[2].audioRegions = { region(96'000 + 9 * 48'000, false) };
    // planGraph's plan is built together with the schedule.
    impl->buildGraph(impl->planGraph(song), &schedule);

    // The node points into the caller's schedule rather than holding a copy.
    EXPECT_EQ(node("frozen audio").scheduleTrack, &schedule.tracks[0]);
    EXPECT_DOUBLE_EQ(node("frozen audio").tailSeconds, 5.0); // 4 s of release and the insert's 1 s
    EXPECT_DOUBLE_EQ(node("short release").tailSeconds, 1.5);
    EXPECT_DOUBLE_EQ(node("plain audio").tailSeconds, 0.0);
    EXPECT_DOUBLE_EQ(impl->songTailSeconds, 5.0);
}

// Output captures tap nodes for a render. With only the bus captured, its 100-sample path sets the
// routing latency and its capture needs no delay, while the device latency still aligns the heard
// master at 300. Adding late's capture raises the routing latency to 300, so the bus capture waits
// 200.
TEST_F(EngineGraph, OutputCapturesAlignToTheLatestCapturedNode)
{
    // "late" reaches the master 300 samples late; the bus a stem render captures only 100.
    Song song;
    song.tracks = { makeTrack("early"), makeTrack("late") };
    song.tracks[0].outputTarget = "bus";
    song.tracks[0].effects.push_back(plugin("fe", { 100 }));
    song.tracks[1].effects.push_back(plugin("fl", { 300 }));
    song.routingNodes.push_back(makeBus("bus"));
    impl->buildGraph(song);
    // Turns a track id into its node's index by position in impl->nodes.
    const auto index = [this](const std::string& id)
    {
        const auto found = std::find_if(impl->nodes.begin(), impl->nodes.end(),
                                        [&](const auto& candidate) { return candidate->track.id == id; });
        return static_cast<std::int32_t>(found - impl->nodes.begin());
    };
    impl->outputCaptures.push_back({ index("bus"), {} });

    ASSERT_TRUE(impl->planDelayCompensation(false)) << engine->failureMessage();
    EXPECT_EQ(impl->routingLatency, 100);
    EXPECT_EQ(impl->outputCaptures[0].delay.length, 0);
    EXPECT_EQ(impl->deviceLatency, 300); // the unheard master path keeps its own alignment

    impl->outputCaptures.push_back({ index("late"), {} });
    ASSERT_TRUE(impl->planDelayCompensation(false));
    EXPECT_EQ(impl->routingLatency, 300);
    EXPECT_EQ(impl->outputCaptures[0].delay.length, 200);
    EXPECT_EQ(impl->outputCaptures[1].delay.length, 0);
    const DelayLine& last = impl->outputCaptures[0].delay;
    // The bus capture's line is placed last, so the used pool ends at its offset plus two channels
    // of its length.
    EXPECT_EQ(impl->delayPoolInUse, last.offset + 2 * last.length);
}

// A relocation that resets delays also silences the role voices' ambience and the captures, on
// the audio thread without allocating, freeing or locking.
TEST_F(EngineGraph, ARelocationClearsAmbienceAndCapturesInPlace)
{
    Song song;
    song.tracks = { makeTrack("lead"), makeTrack("pad") };
    song.tracks[0].effects.push_back(plugin("fx", { 64 }));
    impl->buildGraph(song);
    // Both nodes are captured; only pad's capture waits, for the 64 samples of lead's insert.
    impl->outputCaptures = { { 0, {} }, { 1, {} } };
    ASSERT_TRUE(impl->planDelayCompensation(false));
    GraphNode& lead = node("lead");
    // Dirties a voice, sustain, volume, an ambience sample and a read position, each of which
    // relocate must restore.
    lead.voices.voices[3].active = 1;
    lead.voices.sustain = true;
    lead.voices.volume = 0.5;
    lead.voices.firstAmbience[7] = 0.25f;
    lead.voices.secondAmbiencePosition = 11;
    const DelayLine& capture = impl->outputCaptures[1].delay; // the pad waits for the lead
    ASSERT_EQ(capture.length, 64);
    // A nonzero sample inside the pad capture's line that relocate must clear.
    impl->delayPool[static_cast<std::size_t>(capture.offset + 3)] = 1.0f;
    ArrangementEngine::Impl::NodeStates states;

    tests::AllocationCounter allocations;
    tests::MallocCounter mallocs;
    tests::LockCounter locks;
    impl->relocate(0, states, true);
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(allocations.deletes(), 0U);
    EXPECT_EQ(mallocs.allocations(), 0U);
    EXPECT_EQ(locks.locks(), 0U);

    EXPECT_EQ(lead.voices.voices[3].active, 0);
    EXPECT_FALSE(lead.voices.sustain);
    // Volume is restored to 1, not to 0.
    EXPECT_EQ(lead.voices.volume, 1.0);
    EXPECT_EQ(lead.voices.firstAmbience[7], 0.0f);
    EXPECT_EQ(lead.voices.secondAmbiencePosition, 0U);
    EXPECT_EQ(impl->delayPool[static_cast<std::size_t>(capture.offset + 3)], 0.0f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
