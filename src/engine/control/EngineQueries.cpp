/*
 * Message-thread queries and editor housekeeping for the arrangement engine. diagnostics copies
 * the engine's atomic counters and the media store's usage into one value. The plug-in parameter
 * queries walk the current schedule's parameter entries and keep only those whose node still
 * resolves. The editor functions work over the list of open editor windows, saving, closing or
 * discarding their live changes.
 */
#include "engine/ArrangementEngineImpl.h"

#include "project/media/AudioMediaBudgets.h"

#include <cmath>
#include <memory>

namespace quillvane
{

EngineDiagnostics ArrangementEngine::diagnostics() const
{
    // There is no message-thread check here, and each field is a separate load, so the figures
    // need not agree with one another at one instant.
    const Impl& engine = *impl;
    EngineDiagnostics result;
    result.loadCount = engine.loadCount.load();
    result.deviceStartCount = engine.deviceStartCount.load();
    result.pluginInstanceCount = engine.pluginInstanceCount.load();
    result.preparedScheduleGeneration = engine.preparedScheduleGeneration.load();
    result.publishedScheduleGeneration = engine.publishedScheduleGeneration.load();
    result.activeScheduleGeneration = engine.appliedScheduleGeneration.load();
    result.renderCallbacks = engine.renderCallbacks.load();
    result.overruns = engine.overruns.load();
    result.longestProcessingSeconds = engine.longestProcessingTime.load();
    const MediaStoreUsage media = mediaStoreUsage();
    result.residentAudioSources = media.residentEntries;
    result.residentAudioBytes = media.bytesInUse;
    result.heldNotes = engine.heldNotes.load();
    const std::int32_t counter = engine.noteIdentityCounter.load();
    // Reports one less than the counter, and zero when it is at most one: a counter of 5 reports
    // 4.
    result.noteIdentitiesIssued = counter > 1 ? static_cast<std::uint64_t>(counter - 1) : 0;
    result.delayPlans = engine.delayPlans.load();
    // Counts pool entries at four bytes each.
    result.delayMemoryBytes = static_cast<std::uint64_t>(engine.delayPoolInUse) * 4;
    result.deviceKeptLoads = engine.deviceKeptLoads.load();
    result.latencyIdentity = engine.takes->latencyGeneration.load(std::memory_order_acquire);
    return result;
}

bool ArrangementEngine::isDeviceStreaming() const
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    // Offline, unloaded and failed engines never report streaming.
    if (!engine.deviceBacked || !engine.loaded.load() || engine.failureCode.load() != noEngineFailure)
        return false;
    juce::AudioIODevice* device = engine.deviceManager.getCurrentAudioDevice();
    // A device whose rate differs from the engine's rate by more than 0.001 Hz counts as not
    // streaming.
    return device != nullptr && device->isOpen() &&
           std::abs(device->getCurrentSampleRate() - engine.sampleRate) <= 0.001;
}

std::vector<LivePluginParameter> ArrangementEngine::pluginParameters(const std::string& trackId,
                                                                     const std::string& slotId) const
{
    const Impl& engine = *impl;
    engine.requireMessageThread();
    const auto schedule = engine.scheduleNow();
    if (schedule == nullptr)
        return {};
    // A kit member resolves to its mix channel's node, so entries are matched on that node's track
    // id rather than on the id passed in.
    const std::string nodeId = engine.resolveNodeId(trackId, slotId);
    std::vector<LivePluginParameter> result;
    for (const auto& entry : schedule->parameters)
    {
        if (entry.slotId != slotId || entry.nodeIndex >= engine.nodes.size())
            continue;
        const GraphNode& node = *engine.nodes[entry.nodeIndex];
        if (node.track.id != nodeId || entry.pluginIndex < 0 ||
            static_cast<std::size_t>(entry.pluginIndex) >= node.chain.size())
            continue;
        const auto* processor = node.chain[static_cast<std::size_t>(entry.pluginIndex)].processor.get();
        if (processor == nullptr || entry.parameterIndex >= processor->getParameters().size())
            continue;
        // The value is read live from the processor rather than taken from the schedule entry, so
        // it is the plug-in's current value.
        result.push_back(
            { entry.parameterId, entry.name, processor->getParameters()[entry.parameterIndex]->getValue() });
    }
    return result;
}

std::optional<float> ArrangementEngine::pluginParameterBaseline(const std::string& trackId,
                                                                const std::string& slotId,
                                                                const std::string& parameterId) const
{
    const Impl& engine = *impl;
    engine.requireMessageThread();
    const auto schedule = engine.scheduleNow();
    if (schedule == nullptr)
        return std::nullopt;
    const std::string nodeId = engine.resolveNodeId(trackId, slotId);
    // Unlike pluginParameters, this returns the value stored in the schedule, and it does not
    // check that the plug-in or parameter index still resolves.
    for (const auto& entry : schedule->parameters)
        if (entry.slotId == slotId && entry.parameterId == parameterId &&
            entry.nodeIndex < engine.nodes.size() && engine.nodes[entry.nodeIndex]->track.id == nodeId)
            return entry.value;
    return std::nullopt;
}

bool ArrangementEngine::hasUnsavedPluginEditorChanges() const
{
    impl->requireMessageThread();
    for (const auto& window : impl->editorWindows)
        if (window != nullptr && window->hasUnsavedChanges())
            return true;
    return false;
}

bool ArrangementEngine::savePluginEditorChanges()
{
    impl->requireMessageThread();
    // A window's save may close another window: work through weak references, and skip the ones
    // that went away.
    std::vector<std::weak_ptr<Impl::EditorWindow>> windows(impl->editorWindows.begin(),
                                                           impl->editorWindows.end());
    // Every window is asked to save even after one fails, because the call comes before the &&.
    // The result is true only when all saves succeed, which includes the case where no window is
    // open.
    bool saved = true;
    for (const auto& reference : windows)
        if (const auto window = reference.lock(); window != nullptr)
            saved = window->saveLiveChanges() && saved;
    return saved;
}

void ArrangementEngine::closePluginEditors()
{
    // Windows are dropped only when every save succeeded; otherwise all of them stay open, the
    // saved ones included.
    if (savePluginEditorChanges())
        impl->editorWindows.clear();
}

std::size_t ArrangementEngine::discardPluginEditorChanges()
{
    impl->requireMessageThread();
    std::size_t discarded = 0;
    std::vector<std::weak_ptr<Impl::EditorWindow>> windows(impl->editorWindows.begin(),
                                                           impl->editorWindows.end());
    for (const auto& reference : windows)
        if (const auto window = reference.lock(); window != nullptr && window->hasUnsavedChanges())
        {
            window->discardLiveChanges();
            ++discarded;
        }
    // Besides handling the discarded windows, this prunes every entry that is null or whose
    // content no longer exists, whether or not it had changes.
    std::erase_if(impl->editorWindows,
                  [](const auto& window) { return window == nullptr || !window->contentExists(); });
    return discarded;
}

} // namespace quillvane
