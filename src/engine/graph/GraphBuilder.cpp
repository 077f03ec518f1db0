/*
 * Builds the engine's playback graph from a song in two phases. planGraph makes the engine song
 * and its graph records. It marks each record frozen or silenced, and it collects the outside
 * plug-in slots whose modules are present, keyed by the addresses of slot objects inside
 * plan.graphTracks. buildGraph(plan) drops the previous graph and makes one GraphNode per record
 * with gains, sends, slots and tails. It then links kit parts to their mix channel, rebuilds the
 * routing graph with chain latencies, and turns routing ids into node indices for the processing
 * order and the routes. Every refusal goes through refuse, which throws std::invalid_argument with
 * the text shown.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/EngineSong.h"
#include "engine/graph/PanLaw.h"

#include "instruments/DrumPadOutputSource.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginPresence.h"
#include "plugins/ReadyPluginRecords.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace quillvane
{
namespace
{

constexpr const char* builtinFormat = "Quillvane";
// Only song tracks count toward this cap; routing nodes, the master among them, do not.
constexpr std::size_t maxSongTracks = 64;
// Caps each node's combined plug-in tail and the whole song's tail.
constexpr double maxTailSeconds = 10.0;

[[noreturn]] void refuse(const std::string& text)
{
    throw std::invalid_argument(text);
}

bool isBuiltin(const PluginState& state)
{
    return state.format == builtinFormat;
}

// An outside slot may load only when hosting finds its module, and the module is the one the
// catalog scanned and found ready: same location, unchanged since (same fingerprint).
bool outsidePluginPresent(juce::AudioPluginFormatManager& formats, const PluginState& state)
{
    // Bypassed and built-in slots are never outside plug-ins that count as present, so they never
    // enter the present set.
    if (state.bypassed || isBuiltin(state))
        return false;
    if (!hostedPluginStillExists(formats, state))
        return false;
    const std::string modulePath = resolvePluginModulePath(state);
    // The fingerprint is taken now and compared with the catalog's record, so a module changed
    // since the scan is not loaded.
    return readyPluginRecordMatches(modulePath, moduleFingerprint(modulePath, nullptr));
}

// Seconds a node sounds past the arrangement end before its plug-ins add theirs: an instrument
// track's release, or longer when a frozen instrument's release runs past the end.
double baseTailOf(const GraphNode& node, std::int64_t musicalEndSample, double rate)
{
    // Only non-bus-like nodes of a kind other than 1 start with the 1.5 s instrument release.
    double tail = !node.busLike && node.track.trackKind != 1 ? 1.5 : 0.0;
    if (node.scheduleTrack == nullptr || rate <= 0.0)
        return tail;
    // A region with a release lengthens the tail by how far it ends past the musical end, for
    // example 144 000 - 48 000 samples at 48 kHz gives 2.0 s. A region ending before the end gives
    // a negative value, which max ignores.
    for (const auto& region : node.scheduleTrack->audioRegions)
        if (region.hasRelease)
            tail = std::max(tail, static_cast<double>(region.endSample - musicalEndSample) / rate);
    return tail;
}

} // namespace

ArrangementEngine::Impl::GraphPlan ArrangementEngine::Impl::planGraph(const Song& song)
{
    GraphPlan plan;
    // 1-3. The engine song, its graph records, solo and frozen and silenced tracks.
    plan.engineSong = makeEngineSong(song);
    const Song& songForEngine = plan.engineSong;
    if (songForEngine.tracks.size() > maxSongTracks)
        refuse("Streaming requires a valid tempo and at most 64 tracks.");
    plan.graphTracks = makeGraphTracks(songForEngine);
    const auto& graphTracks = plan.graphTracks;
    const std::size_t songTrackCount = songForEngine.tracks.size();
    // Only song tracks are looked at, so a soloed kit-mix channel does not silence other tracks.
    plan.anySolo = std::any_of(songForEngine.tracks.begin(), songForEngine.tracks.end(),
                               [](const Track& track) { return track.solo; });
    plan.frozen.assign(graphTracks.size(), false);
    plan.silenced.assign(graphTracks.size(), false);
    for (std::size_t index = 0; index < graphTracks.size(); ++index)
    {
        const Track& track = graphTracks[index].track;
        // A record counts as frozen when any frozen-track link names its id as the source.
        plan.frozen[index] =
            std::any_of(songForEngine.frozenTracks.begin(), songForEngine.frozenTracks.end(),
                        [&](const FrozenTrackLink& link) { return link.sourceTrackId == track.id; });
        const bool soloExempt = graphTracks[index].fromRoutingNode || track.sharedKit;
        // A record is silenced only in an export render and only when it has no shared-kit owner.
        // Then it is silenced if it is muted, or if it is a song track that is not solo-exempt and
        // not soloed while some other track is. With three tracks and the second soloed, the first
        // and third are silenced; routing-node records are never silenced by solo.
        plan.silenced[index] =
            exportRender && track.sharedKitOwnerID.empty() &&
            (track.mute || (index < songTrackCount && !soloExempt && !track.solo && plan.anySolo));
    }

    // 4. Outside plug-ins whose modules are present (by the identity of the slot objects).
    for (std::size_t index = 0; index < graphTracks.size(); ++index)
    {
        // Frozen and silenced records get no outside slots in the present set.
        if (plan.frozen[index] || plan.silenced[index])
            continue;
        const Track& track = graphTracks[index].track;
        // The key is the address of the slot object inside plan.graphTracks. That is why
        // buildGraph must read slots from record.track and not from the node's copy of the track.
        if (track.instrument.has_value() && outsidePluginPresent(formatManager, *track.instrument))
            plan.present.insert(&*track.instrument);
        for (const auto& effect : track.effects)
            if (outsidePluginPresent(formatManager, effect))
                plan.present.insert(&effect);
    }
    return plan;
}

void ArrangementEngine::Impl::buildGraph(const Song& song)
{
    buildGraph(planGraph(song));
}

void ArrangementEngine::Impl::buildGraph(GraphPlan plan, const ScheduleData* schedule)
{
    // Every result of a previous build is dropped before anything new is made. The delay pool
    // stays empty until step 11 sizes it.
    nodes.clear();
    routes.clear();
    processingOrder.clear();
    outputCaptures.clear();
    streamingNotices.clear();
    delayPool = platform::ZeroedArray<float>();
    delayPoolInUse = 0;
    routingLatency = 0;
    deviceLatency = 0;

    // Only the engine song is moved out of the plan. graphTracks stays in place because the
    // present set points into it.
    engineSong = std::move(plan.engineSong);
    const std::vector<GraphTrack>& graphTracks = plan.graphTracks;
    const bool anySolo = plan.anySolo;
    const std::vector<bool>& frozen = plan.frozen;
    const std::vector<bool>& silenced = plan.silenced;

    // The factory is made once and kept across builds.
    if (!processorFactory)
        processorFactory = makeEngineProcessorFactory(*this);

    // 5. Validate the routing and learn which tracks a sidechain reaches.
    const RoutingGraph structure = buildRoutingGraph(engineSong);

    // 6. The nodes.
    const auto limit = static_cast<std::int64_t>(std::floor(10.0 * sampleRate));
    masterTailSeconds = 0.0;
    // The largest node tail starts at 1.5 s, so the song tail below includes at least an
    // instrument release.
    largestNodeTailSeconds = 1.5;
    nodes.reserve(graphTracks.size());
    for (std::size_t index = 0; index < graphTracks.size(); ++index)
    {
        const GraphTrack& record = graphTracks[index];
        auto node = std::make_unique<GraphNode>();
        node->track = record.track;
        const Track& track = node->track;
        // Routing nodes and kit-mix-routed tracks are bus-like; routing nodes and shared kits
        // ignore other tracks' solo.
        node->busLike = record.fromRoutingNode || track.kitMixRouted;
        node->soloExempt = record.fromRoutingNode || track.sharedKit;
        node->frozen = frozen[index];
        node->silenced = silenced[index];
        node->constantPowerPan = record.constantPowerPan;
        // Taken from the routing graph built without latencies, which only validates and lists the
        // connections.
        node->sidechainDestination = std::any_of(
            structure.edges.begin(), structure.edges.end(),
            [&](const RoutingEdge& edge) { return edge.sidechain && edge.destinationId == track.id; });
        // Schedule tracks pair with records by position. Records past the schedule's end get no
        // schedule track.
        if (schedule != nullptr && index < schedule->tracks.size())
            node->scheduleTrack = &schedule->tracks[index];
        // The stored channel is 1-based: 9 becomes 10, -3 becomes 1 and 20 becomes 16.
        node->midiChannel = std::clamp(track.midiChannel, 0, 15) + 1;
        node->gain = track.gain;
        node->pan = track.pan;
        node->mute = track.mute;
        node->solo = track.solo;

        // A muted or solo-excluded node starts at zero gain, but gainMadeFrom still holds the
        // mixer gain.
        const bool audible = !track.mute && !(anySolo && !node->soloExempt && !track.solo);
        const auto gains =
            panGains(audible ? track.gain : 0.0f, track.pan, !node->busLike || node->constantPowerPan);
        node->currentLeftGain = node->targetLeftGain = gains.left;
        node->currentRightGain = node->targetRightGain = gains.right;
        node->gainMadeFrom = track.gain;
        node->panMadeFrom = track.pan;

        node->sendStates = std::vector<SendState>(track.sends.size());
        for (std::size_t send = 0; send < track.sends.size(); ++send)
            node->sendStates[send].reset(track.sends[send].level);
        // Nothing has rendered yet: the snapshot shows the mixer values with no channel gain.
        MixSnapshot::Values first;
        first.gain = track.gain;
        first.pan = track.pan;
        first.flags = (track.solo ? MixSnapshot::soloed : 0U) | (track.mute ? MixSnapshot::muted : 0U);
        node->mixSnapshot.publish(first);
        node->smoothedGain = node->smoothedGainTarget = track.gain;
        node->smoothedPan = node->smoothedPanTarget = track.pan;
        node->voices.prepare(track.role, sampleRate);

        // Each slot loaded through this SlotLoad adds to the node's chain, its latency and
        // load.tailSum, which is read as the node's tail below.
        SlotLoad load { *node, plan.present, baseTailOf(*node, musicalEndSample, sampleRate) };
        // Slots are taken from the graph record, whose objects the present set names.
        const Track& slots = record.track;
        // The instrument counts as loaded only when loadPluginSlot reports success.
        if (slots.instrument.has_value() && loadPluginSlot(load, *slots.instrument, true))
        {
            node->instrumentLoaded = true;
            node->instrumentBuiltin = isBuiltin(*slots.instrument);
            // A built-in instrument always listens on channel 1, whatever the track's MIDI channel
            // says.
            if (node->instrumentBuiltin)
                node->midiChannel = 1;
        }
        if (track.sharedKit && node->instrumentLoaded)
        {
            // The instrument was loaded first, so it is the chain's front slot. A shared kit must
            // load a pad source with at least one pad.
            auto* pads = dynamic_cast<DrumPadOutputSource*>(node->chain.front().processor.get());
            if (pads == nullptr || pads->padCount() == 0)
                refuse("The shared kit instrument must remain in Drum mode.");
            pads->setFeedsSeparatePads(true);
        }
        // The sampler plays only when no instrument loaded and the track is not frozen.
        if (track.sampler.has_value() && !node->instrumentLoaded && !node->frozen)
            node->sampler = std::make_unique<SamplerEngine>(*track.sampler, sampleRate);
        for (const auto& effect : slots.effects)
            loadPluginSlot(load, effect, false);

        // The limit is floor(10 x sample rate) samples, which is 480 000 at 48 kHz.
        if (node->chainLatency > limit)
            refuse("The track's streaming plug-in latency exceeds 10 seconds.");
        // This is a running maximum over the nodes; step 8 replaces it with the routing graph's
        // output latency.
        routingLatency =
            static_cast<std::int32_t>(std::max<std::int64_t>(routingLatency, node->chainLatency));

        double tail = load.tailSum;
        if (tail > maxTailSeconds)
        {
            streamingNotices.push_back(track.name + ": the combined plug-in tail is capped at 10 seconds.");
            tail = maxTailSeconds;
        }
        node->tailSeconds = tail;
        // The master's tail is kept apart from the other nodes, whose largest tail is tracked.
        if (record.fromRoutingNode && track.id == engineSong.engineRoutingText)
            masterTailSeconds = tail;
        else
            largestNodeTailSeconds = std::max(largestNodeTailSeconds, tail);

        // The notice is shown only for an audible, unfrozen sidechain destination whose chain has
        // no slot with an active sidechain input.
        if (node->sidechainDestination && !node->silenced && !node->frozen &&
            std::none_of(node->chain.begin(), node->chain.end(),
                         [](const PluginSlot& slot) { return slot.sidechainActive; }))
            streamingNotices.push_back(
                track.name +
                ": no loaded insert exposes a sidechain input; its detector connection is inactive.");

        nodes.push_back(std::move(node));
    }
    // The master is always a routing node, so more than one routing node means a bus, return or
    // kit-mix channel exists. Then the tail is the full 10 s; otherwise it is the master tail plus
    // the largest node tail, for example 2 + 1.5 = 3.5 s.
    const bool hasRoutingNodes = engineSong.routingNodes.size() > 1;
    songTailSeconds = hasRoutingNodes ? maxTailSeconds
                                      : std::min(maxTailSeconds, masterTailSeconds + largestNodeTailSeconds);

    // On duplicate ids emplace keeps the first node's index.
    std::unordered_map<std::string, std::int32_t> nodeIndex;
    for (std::size_t index = 0; index < nodes.size(); ++index)
        nodeIndex.emplace(nodes[index]->track.id, static_cast<std::int32_t>(index));
    const auto indexOf = [&nodeIndex](const std::string& id)
    {
        const auto found = nodeIndex.find(id);
        if (found == nodeIndex.end())
            refuse("A routing node is missing from the prepared graph.");
        return found->second;
    };

    // 7. Part tracks of a split kit find their kit's mix channel.
    for (auto& node : nodes)
    {
        // The owner's channel is looked up in the engine song's kit-mix map; a missing channel or
        // node leaves kitMixNode at -1.
        const auto owner = node->track.sharedKitOwnerID;
        if (owner.empty())
            continue;
        const auto channel = engineSong.kitMixChannels.find(owner);
        if (channel != engineSong.kitMixChannels.end())
        {
            const auto found = nodeIndex.find(channel->second);
            if (found != nodeIndex.end())
                node->kitMixNode = found->second;
        }
    }

    // 8. The routing graph with the chains' latencies.
    std::vector<NodeLatency> latencies;
    latencies.reserve(nodes.size());
    for (const auto& node : nodes)
        latencies.push_back(
            { node->track.id, static_cast<std::uint32_t>(std::max<std::int64_t>(0, node->chainLatency)) });
    routingGraph = buildRoutingGraph(engineSong, latencies);
    if (static_cast<std::int64_t>(routingGraph.outputLatency) > limit)
        refuse("The combined routing latency exceeds 10 seconds.");
    routingLatency = static_cast<std::int32_t>(routingGraph.outputLatency);

    // 9. Processing order. The empty id is the device output, which is no node.
    processingOrder.reserve(routingGraph.order.size());
    // Routing ids become node indices, so this must run after the index map is filled.
    for (const auto& id : routingGraph.order)
        if (!id.empty())
            processingOrder.push_back(indexOf(id));

    // 10. Routes, in connection order.
    routes.reserve(routingGraph.edges.size());
    for (const auto& edge : routingGraph.edges)
    {
        GraphRoute route;
        route.source = indexOf(edge.sourceId);
        // An empty destination id is the device output, stored as -1.
        route.destination = edge.destinationId.empty() ? -1 : indexOf(edge.destinationId);
        GraphNode& source = *nodes[static_cast<std::size_t>(route.source)];
        // sendIndex stays -1 when the source has no send with the edge's id.
        if (!edge.sendId.empty())
        {
            const auto& sends = source.track.sends;
            const auto send =
                std::find_if(sends.begin(), sends.end(),
                             [&](const Send& candidate) { return candidate.id == edge.sendId; });
            if (send != sends.end())
                route.sendIndex = static_cast<std::int32_t>(send - sends.begin());
        }
        // Every pad edge gets its own aux buffer, even when two edges name the same pad.
        if (edge.pad != -1)
        {
            source.auxOutputs.emplace_back().auxIndex = edge.pad;
            route.auxBuffer = static_cast<std::int32_t>(source.auxOutputs.size() - 1);
        }
        route.preFader = edge.preFader;
        route.sidechain = edge.sidechain;
        // The source records indices into routes, so this must match the position the route is
        // pushed to.
        source.outgoingRoutes.push_back(static_cast<std::int32_t>(routes.size()));
        routes.push_back(route);
    }

    // 11. Keep the graph for solo audition, everything audible; size the pool; plan the delays.
    routingNodeIds.clear();
    for (const auto& node : engineSong.routingNodes)
        routingNodeIds.push_back(node.id);
    // Runs after the routes exist because it sizes the solo masks from nodes and routes.
    resetSoloAudition();
    outputCaptures.reserve(maxOutputCaptures);
    // The delay pool is allocated only when some node has a plug-in chain.
    if (std::any_of(nodes.begin(), nodes.end(), [](const auto& node) { return !node->chain.empty(); }))
        delayPool = platform::ZeroedArray<float>(static_cast<std::size_t>(delayPoolSamples));
    // The failure text is read before the failure state is cleared, and the graph is then refused
    // with that text.
    if (!planDelayCompensation(false))
    {
        const std::string text = failureMessage();
        failureNode.store(-1);
        failureCode.store(noEngineFailure);
        refuse(text);
    }
}

void ArrangementEngine::Impl::resetSoloAudition()
{
    clearSoloAuditionControl();
    soloAuditionActive = false;
    // Every node and route is enabled, and every route gain snaps to 1 with no ramp pending.
    soloNodeBytes.assign(nodes.size(), 1);
    soloRouteMask.assign(routes.size(), 1);
    for (auto& route : routes)
    {
        route.gain = 1.0f;
        route.targetGain = 1.0f;
        route.gainSteps = 0;
    }
}

} // namespace quillvane
