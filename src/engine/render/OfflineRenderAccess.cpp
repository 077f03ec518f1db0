/*
 * Carries out OfflineRenderAccess by working directly on ArrangementEngine::Impl. A render calls
 * setExportRender before the load. After the load it calls routeOffline, setHardClip and
 * endRangeAt, then play to start at frame 0, then prefetch and render block by block, and
 * checkFinalLatencies at the end. endRangeAt installs a trimmed copy of the schedule in place of
 * the loaded one. A single process-wide hook gives tests each new engine.
 */
#include "engine/render/OfflineRenderAccess.h"

#include "engine/ArrangementEngineImpl.h"
#include "engine/schedule/ScheduleTrack.h"

#include "plugins/FinalPluginLatency.h"
#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// A linear search in which the first node with the id wins. An unknown id throws out_of_range,
// which routeOffline passes on.
std::int32_t nodeIndexOf(const ArrangementEngine::Impl& impl, const std::string& id)
{
    for (std::size_t index = 0; index < impl.nodes.size(); ++index)
        if (impl.nodes[index]->track.id == id)
            return static_cast<std::int32_t>(index);
    throw std::out_of_range("No graph node carries " + id + ".");
}

std::function<void(ArrangementEngine&)>& privateEngineHook()
{
    // A function-local static, so one hook exists for the whole process and is made on first use.
    static std::function<void(ArrangementEngine&)> hook;
    return hook;
}

// Cuts one node's schedule at the end of the range. Its tables no longer are what its part was
// prepared into, and letting the part go frees the uncut ones.
void endTrackAt(ScheduleTrack& track, std::int64_t endFrame, std::int64_t releaseEnd)
{
    track.part.reset();
    for (auto& region : track.audioRegions)
        region.endSample = std::min(region.endSample, region.hasRelease ? releaseEnd : endFrame);
    erase_if(track.events,
             [endFrame](const ScheduleEvent& event) { return event.samplePosition >= endFrame; });
    ScheduleEvent sustainOff;
    sustainOff.samplePosition = endFrame;
    sustainOff.type = ScheduleEvent::controller;
    sustainOff.number = 64;
    ScheduleEvent allNotesOff = sustainOff;
    allNotesOff.number = 123;
    // Every remaining event lies before endFrame, so appending keeps the events in position order
    // if they were in order before.
    track.events.push_back(sustainOff);
    track.events.push_back(allNotesOff);
    // Rebuilt after the edit, so the chase snapshots match the trimmed events.
    buildChaseSnapshots(track);
}

} // namespace

void OfflineRenderAccess::setExportRender(ArrangementEngine& engine, bool exportRender)
{
    engine.impl->exportRender = exportRender;
}

void OfflineRenderAccess::routeOffline(ArrangementEngine& engine,
                                       const std::vector<std::string>& routingTargetIds,
                                       const std::vector<std::string>& captureIds)
{
    ArrangementEngine::Impl& impl = *engine.impl;
    // Checked before anything changes. The nodes marked below, by contrast, stay marked if a later
    // id throws.
    if (captureIds.size() > maxOutputCaptures)
        throw std::invalid_argument("An offline render captures at most 64 outputs.");
    for (const auto& id : routingTargetIds)
        impl.nodes[static_cast<std::size_t>(nodeIndexOf(impl, id))]->offlineRoutingTarget = true;
    // The capture list is replaced, not added to.
    impl.outputCaptures.clear();
    for (const auto& id : captureIds)
        impl.outputCaptures.push_back({ nodeIndexOf(impl, id), {} });
    const std::int32_t before = impl.routingLatency;
    if (!impl.planDelayCompensation(false))
    {
        const std::string text = impl.failureMessage();
        throw std::invalid_argument(text);
    }
    // Playback end moves by the change in routing latency. For example, latency going from 100 to
    // 356 pushes the end 256 frames later.
    impl.playbackEndSample += impl.routingLatency - before;
}

void OfflineRenderAccess::setHardClip(ArrangementEngine& engine, bool clip)
{
    engine.impl->outputHardClip = clip;
}

void OfflineRenderAccess::render(ArrangementEngine& engine, float* left, float* right, std::int32_t frames)
{
    engine.impl->renderBlock(left, right, frames, 0.0, nullptr, 0);
}

std::int64_t OfflineRenderAccess::playbackEndSample(const ArrangementEngine& engine)
{
    return engine.impl->playbackEndSample;
}

std::int64_t OfflineRenderAccess::routingLatency(const ArrangementEngine& engine)
{
    return engine.impl->routingLatency;
}

bool OfflineRenderAccess::hasNode(const ArrangementEngine& engine, const std::string& id)
{
    return std::ranges::any_of(engine.impl->nodes, [&id](const auto& node) { return node->track.id == id; });
}

std::int64_t OfflineRenderAccess::songEndFrame(const ArrangementEngine& engine)
{
    return engine.impl->musicalEndSample;
}

void OfflineRenderAccess::endRangeAt(ArrangementEngine& engine, std::int64_t endFrame,
                                     std::int64_t tailFrames, bool masterAutomation)
{
    ArrangementEngine::Impl& impl = *engine.impl;
    if (impl.scheduleInUse == nullptr)
        throw std::logic_error("An offline range needs a loaded song.");
    // A region allowed to ring past the arrangement keeps ringing into the tail only when the
    // range reaches the arrangement's end; elsewhere the range cuts it like any other.
    const std::int64_t releaseEnd = endFrame >= impl.musicalEndSample ? endFrame + tailFrames : endFrame;
    // A full copy, so the schedule in use is left as it was.
    auto trimmed = std::make_shared<ArrangementEngine::Impl::ScheduleData>(*impl.scheduleInUse);
    for (auto& track : trimmed->tracks)
        endTrackAt(track, endFrame, releaseEnd);
    // The master is taken to be the last track, and only when tracks and nodes match in count.
    // Lane index -1 then reads as no lane.
    if (!masterAutomation && !trimmed->tracks.empty() && trimmed->tracks.size() == impl.nodes.size())
    {
        trimmed->tracks.back().gainLane = -1;
        trimmed->tracks.back().panLane = -1;
    }
    trimmed->musicalEndSample = endFrame;
    // The tail and the routing latency come after the cut. For example, 1000 + 500 + 256 ends
    // playback at 1756.
    trimmed->playbackEndSample = endFrame + tailFrames + impl.routingLatency;
    trimmed->routingLatency = impl.routingLatency;

    // Installed the way a load installs its first schedule: no device reads this engine.
    std::shared_ptr<const ArrangementEngine::Impl::ScheduleData> installed = std::move(trimmed);
    // The raw pointers into the copy stay valid because currentSchedule and the mailbox payload
    // keep it alive.
    impl.scheduleInUse = installed.get();
    for (std::size_t index = 0; index < impl.nodes.size(); ++index)
        impl.nodes[index]->scheduleTrack =
            index < installed->tracks.size() ? &installed->tracks[index] : nullptr;
    impl.recomputePhaseMask();
    {
        const std::lock_guard lock(impl.engineMutex);
        impl.currentSchedule = installed;
    }
    impl.scheduleMailbox.payload(0) = installed;
    impl.musicalEndSample = endFrame;
    impl.playbackEndSample = installed->playbackEndSample;
}

void OfflineRenderAccess::play(ArrangementEngine& engine)
{
    ArrangementEngine::Impl& impl = *engine.impl;
    // Both generations advance, so this start counts as a new seek and a new run.
    auto& state = impl.editTransportState(TransportOperation::play);
    state.position = 0;
    state.running = true;
    state.loopEnabled = false;
    state.loopStart = 0;
    state.loopEnd = 0;
    state.countInLength = 0;
    state.clickCount = 0;
    ++state.seekGeneration;
    ++state.runGeneration;
    // Position and loop start are both frame 0, so the node states at both are evaluated at 0.
    impl.evaluateNodeStates(state.statesAtPosition, 0);
    impl.evaluateNodeStates(state.statesAtLoopStart, 0);
    impl.postTransportState();
    impl.playing = true;
}

void OfflineRenderAccess::prefetch(ArrangementEngine& engine, std::int64_t startFrame, std::int64_t frames)
{
    const auto* schedule = engine.impl->scheduleInUse;
    if (schedule == nullptr)
        return;
    for (const auto& track : schedule->tracks)
        for (const auto& region : track.audioRegions)
        {
            // Only assets that are not resident are read ahead.
            if (region.clip.asset == nullptr || region.clip.asset->isResident())
                continue;
            const RegionFrames window = regionFramesInRange(region, startFrame, frames, schedule->sampleRate);
            // Windows that are empty or reversed are skipped.
            if (window.last > window.first)
                prefetchAudioAsset(*region.clip.asset, region.clip.sourceStartFrame + window.first,
                                   window.last - window.first);
        }
}

std::string OfflineRenderAccess::checkFinalLatencies(ArrangementEngine& engine)
{
    ArrangementEngine::Impl& impl = *engine.impl;
    // Plans once with the latencies in use, then compares each plug-in's final latency with its
    // slot's, then plans again. The last failureMessage is empty when nothing failed.
    if (!impl.planDelayCompensation(true))
        return impl.failureMessage();
    for (auto& node : impl.nodes)
        for (auto& slot : node->chain)
            if (slot.processor != nullptr && finalPluginLatency(*slot.processor, impl.sampleRate) !=
                                                 static_cast<std::uint64_t>(slot.latency))
            {
                impl.setFailure(latencyChangedDuringExport, -1);
                return impl.failureMessage();
            }
    if (!impl.planDelayCompensation(true))
        return impl.failureMessage();
    return impl.failureMessage();
}

void OfflineRenderAccess::setPrivateEngineHook(std::function<void(ArrangementEngine&)> hook)
{
    privateEngineHook() = std::move(hook);
}

void OfflineRenderAccess::runPrivateEngineHook(ArrangementEngine& engine)
{
    // An empty hook does nothing.
    if (privateEngineHook())
        privateEngineHook()(engine);
}

} // namespace quillvane
