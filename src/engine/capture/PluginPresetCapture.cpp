/*
 * Reads a live plug-in slot's state on the message thread and stores it both in the track's saved
 * state and in the engine's captured-state map. findLiveSlot walks the nodes and their chains and
 * uses savedStateOf to skip slots whose saved state is missing or bypassed. For VST3 slots outside
 * export, confirmAudioApplied first raises presetCaptureRequest. It then polls until
 * presetCaptureAcknowledged reaches the new value, within a limit from
 * presetCaptureWaitMilliseconds. restoreSavedPluginPreset pushes the saved state back into the
 * processor, and setSyntheticPresetCapture lets a render-only test graph take the same wait using
 * its retained settings.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/capture/LiveSlot.h"
#include "engine/capture/PresetCaptureWait.h"

#include "instruments/DisplayNames.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

namespace quillvane
{
// The instrument is checked before the effects, and the first id match wins, so an instrument
// sharing an id with an effect is the one returned; null when nothing matches.
PluginState* savedStateOf(GraphNode& node, const std::string& slotId)
{
    Track& track = node.track;
    if (track.instrument.has_value() && track.instrument->id == slotId)
        return &*track.instrument;
    for (PluginState& effect : track.effects)
        if (effect.id == slotId)
            return &effect;
    return nullptr;
}

// A slot matches only with a non-null processor and the same slot id on a track with the node id;
// a match whose saved state is missing or bypassed is skipped and the search goes on.
LiveSlot findLiveSlot(ArrangementEngine::Impl& impl, const std::string& nodeId, const std::string& slotId)
{
    for (auto& node : impl.nodes)
    {
        if (node->track.id != nodeId)
            continue;
        for (PluginSlot& slot : node->chain)
        {
            if (slot.processor == nullptr || slot.slotId != slotId)
                continue;
            PluginState* state = savedStateOf(*node, slotId);
            if (state != nullptr && !state->bypassed)
                return { node.get(), &slot, state };
        }
    }
    return {};
}

void ArrangementEngine::Impl::confirmAudioApplied()
{
    // The device, the retained settings and the second failure code are read from the topmost
    // engine of the previewParent chain.
    Impl* root = this;
    while (root->previewParent != nullptr)
        root = root->previewParent;
    std::int32_t bufferSize = 0;
    double rate = 0.0;
    if (root->deviceBacked)
    {
        juce::AudioIODevice* device = root->deviceManager.getCurrentAudioDevice();
        if (device == nullptr || !device->isOpen())
            throw std::runtime_error(
                "Audio stopped before this plug-in change could be saved. Reconnect audio and "
                "retry, or close this window to discard the change.");
        bufferSize = device->getCurrentBufferSizeSamples();
        rate = device->getCurrentSampleRate();
    }
    else if (syntheticPresetCapture)
    {
        bufferSize = root->retainedSettings.bufferSize;
        rate = root->sampleRate;
    }
    else
    {
        // Neither device-backed nor synthetic: no wait, so the capture reads the state at once.
        return;
    }
    // Guards the division in presetCaptureWaitMilliseconds against a zero or negative buffer size
    // or rate.
    if (bufferSize < 1 || !std::isfinite(rate) || rate <= 0.0)
        throw std::runtime_error(
            "The audio device cannot confirm the plug-in settings. Reconnect audio and retry.");
    const auto limit = std::chrono::milliseconds(presetCaptureWaitMilliseconds(bufferSize, rate));
    // At the maximum, the increment would wrap the request to 0, which any acknowledgement already
    // satisfies.
    if (presetCaptureRequest.load() == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Restart Quillvane before capturing another plug-in preset.");
    // The request is the counter's new value: a counter of 4 gives request 5, and the wait ends
    // once the acknowledgement is at least 5.
    const std::uint64_t request = presetCaptureRequest.fetch_add(1) + 1;

    const auto start = std::chrono::steady_clock::now();
    while (presetCaptureAcknowledged.load() < request)
    {
        // A failure code on this engine or on the root, or passing the limit, ends the wait with
        // an error; otherwise it polls every millisecond.
        if (failureCode.load() != 0 || root->failureCode.load() != 0 ||
            std::chrono::steady_clock::now() > start + limit)
            throw std::runtime_error("Audio did not finish applying this plug-in change. The previous preset "
                                     "is retained; retry when "
                                     "audio is running, or close this window to discard the change.");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

PluginState ArrangementEngine::capturePluginPreset(const std::string& trackId, const std::string& slotId)
{
    const std::string nodeId = impl->resolveNodeId(trackId, slotId);
    impl->requireMessageThread();
    const LiveSlot live = findLiveSlot(*impl, nodeId, slotId);
    if (live.slot == nullptr)
        throw std::invalid_argument("The requested live plug-in slot is missing or bypassed.");
    // Only VST3 slots wait for audio to confirm; other formats and export renders read the state
    // straight away.
    if (live.state->format == "VST3" && !impl->exportRender)
        impl->confirmAudioApplied();

    juce::MemoryBlock data;
    live.slot->processor->getStateInformation(data);
    // The limit applies to the raw state bytes, before Base64 encoding.
    constexpr std::size_t stateLimit = 16 * 1024 * 1024;
    if (data.getSize() > stateLimit)
        throw std::runtime_error("The live plug-in preset exceeds 16 MiB.");
    PluginState result = *live.state;
    result.state = juce::Base64::toBase64(data.getData(), data.getSize()).toStdString();
    // An unchanged state writes nothing and leaves the revision alone, so readers see no change.
    if (result == *live.state)
        return result;

    *live.state = result;
    // Readers copy the map under the same mutex, so they see it and the revision together.
    const std::lock_guard lock(impl->engineMutex);
    impl->capturedPluginStates[{ nodeId, slotId }] = result;
    ++impl->pluginStateRevision;
    return result;
}

void ArrangementEngine::Impl::restoreSavedPluginPreset(const std::string& nodeId, const std::string& slotId)
{
    // A missing or bypassed slot returns without a notice.
    const LiveSlot live = findLiveSlot(*this, nodeId, slotId);
    if (live.slot == nullptr)
        return;
    try
    {
        juce::MemoryOutputStream decoded;
        // An empty saved state or a failed decode falls through to the notice, as does any
        // exception from decoding or setStateInformation.
        if (!live.state->state.empty() && juce::Base64::convertFromBase64(decoded, live.state->state))
        {
            live.slot->processor->setStateInformation(decoded.getData(),
                                                      static_cast<int>(decoded.getDataSize()));
            return;
        }
    }
    catch (...)
    {
        // Reported below, as an empty saved state is.
    }
    // The failure is reported as a streaming notice, not thrown, so the caller carries on.
    streamingNotices.push_back(
        pluginDisplayName(*live.state) +
        " could not return to its settings from before the discarded change. Reopen the "
        "project to hear them.");
}

void ArrangementEngine::setSyntheticPresetCapture(bool on)
{
    impl->requireMessageThread();
    // Allowed only on a loaded graph that is not device-backed, not a shared preview and not an
    // export render.
    if (!impl->loaded.load() || impl->deviceBacked || impl->sharedPreview || impl->exportRender)
        throw std::logic_error("Synthetic preset capture requires a loaded render-only test graph.");
    impl->syntheticPresetCapture = on;
}

} // namespace quillvane
