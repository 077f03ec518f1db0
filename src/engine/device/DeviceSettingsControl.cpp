/*
 * Carries audio device settings between the settings dialog and the running engine.
 * audioDeviceSettings reports the retained settings, overlaid with live values when a device is
 * open. The two endpoint lists give what may be chosen. setAudioDeviceSettings checks a request
 * against those lists and stores it in retainedSettings, then reconnects a loaded device-backed
 * engine, restoring the stored settings if that throws. reconnect rebuilds the stream from the
 * current schedule with plug-in states captured from live editors, restores position, loop and
 * running state, and falls back to the previous device when the new one fails.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quillvane
{
namespace
{

// A take is open, or the device thread still holds its audio capture.
bool midiTakeOpen(const ArrangementEngine::Impl& impl)
{
    return impl.captureInProgress();
}

std::vector<double> filteredRates(const juce::Array<double>& rates)
{
    // Same 8,000–192,000 Hz range that validateRateAndBuffer accepts.
    std::vector<double> kept;
    for (const double rate : rates)
        if (rate >= 8000.0 && rate <= 192000.0)
            kept.push_back(rate);
    return kept;
}

std::vector<std::int32_t> filteredBuffers(const juce::Array<int>& sizes)
{
    // Same 32–8,192 sample range that validateRateAndBuffer accepts.
    std::vector<std::int32_t> kept;
    for (const int size : sizes)
        if (size >= 32 && size <= 8192)
            kept.push_back(size);
    return kept;
}

template <typename Value>
bool missingFrom(const std::vector<Value>& offered, Value value)
{
    // An empty offered list means no constraint. {44100} with 48000 is missing, while {} with
    // 48000 is not.
    return !offered.empty() && std::find(offered.begin(), offered.end(), value) == offered.end();
}

} // namespace

AudioDeviceSettings ArrangementEngine::audioDeviceSettings() const
{
    impl->requireMessageThread();
    // An engine without a device reports its synthetic settings when it has them.
    if (!impl->deviceBacked && impl->syntheticSettings.has_value())
        return *impl->syntheticSettings;
    AudioDeviceSettings settings = impl->retainedSettings;
    // Without an open device the retained settings are returned as stored.
    if (juce::AudioIODevice* device = impl->deviceManager.getCurrentAudioDevice())
    {
        const juce::AudioDeviceManager::AudioDeviceSetup setup = impl->deviceManager.getAudioDeviceSetup();
        settings.outputDeviceName = setup.outputDeviceName.toStdString();
        settings.inputDeviceName = setup.inputDeviceName.toStdString();
        settings.sampleRate = device->getCurrentSampleRate();
        settings.bufferSize = device->getCurrentBufferSizeSamples();
        settings.inputEndpointId = impl->openInputEndpointId;
        settings.inputChannels = impl->openInputChannels;
    }
    return settings;
}

std::vector<AudioOutputEndpoint> ArrangementEngine::audioEndpoints()
{
    impl->requireMessageThread();
    std::vector<AudioOutputEndpoint> endpoints;
    // Every device type is rescanned on each call. Devices are created by output name only and
    // never opened, and names whose creation fails are left out.
    for (juce::AudioIODeviceType* type : impl->deviceManager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        for (const juce::String& name : type->getDeviceNames(false))
        {
            const std::unique_ptr<juce::AudioIODevice> device { type->createDevice(name, {}) };
            if (device == nullptr)
                continue;
            endpoints.push_back({ name.toStdString(), filteredRates(device->getAvailableSampleRates()),
                                  filteredBuffers(device->getAvailableBufferSizes()) });
        }
    }
    return endpoints;
}

std::vector<AudioInputEndpoint> ArrangementEngine::audioInputEndpoints() const
{
    impl->requireMessageThread();
    return impl->listInputEndpoints();
}

void ArrangementEngine::setAudioDeviceSettings(const AudioDeviceSettings& requested)
{
    impl->requireMessageThread();
    if (impl->sharedPreview)
        throw std::logic_error("A shared preview uses its parent output configuration.");
    if (midiTakeOpen(*impl))
        throw std::runtime_error("Finish or cancel the MIDI take before changing the audio device.");
    // Range checks run before any endpoint lookup, so malformed values fail without scanning
    // devices.
    validateRateAndBuffer(requested.sampleRate, requested.bufferSize);
    validateInputChannels(requested.inputChannels);

    AudioDeviceSettings settings = requested;
    // An empty output name skips the output checks.
    if (!settings.outputDeviceName.empty())
    {
        const std::vector<AudioOutputEndpoint> outputs = audioEndpoints();
        const auto found = std::find_if(outputs.begin(), outputs.end(),
                                        [&](const AudioOutputEndpoint& endpoint)
                                        { return endpoint.deviceName == settings.outputDeviceName; });
        if (found == outputs.end())
            throw std::invalid_argument("The selected audio output is not connected.");
        // Rate 0 skips the rate check; the buffer size is checked whenever the endpoint lists any
        // sizes.
        if (settings.sampleRate != 0.0 && missingFrom(found->sampleRates, settings.sampleRate))
            throw std::invalid_argument("The selected output does not support this sample rate.");
        if (missingFrom(found->bufferSizes, settings.bufferSize))
            throw std::invalid_argument("The selected output does not support this buffer size.");
    }

    // Without enabled channels the input name and id are cleared.
    if (settings.inputChannels.empty())
    {
        settings.inputDeviceName.clear();
        settings.inputEndpointId.clear();
    }
    else
    {
        const std::vector<AudioInputEndpoint> inputs = impl->listInputEndpoints();
        if (settings.inputEndpointId.empty())
        {
            // Without an id, the name must match exactly one listed endpoint; zero or several
            // matches throw.
            const auto named = std::count_if(inputs.begin(), inputs.end(),
                                             [&](const AudioInputEndpoint& endpoint)
                                             { return endpoint.name == settings.inputDeviceName; });
            if (named != 1)
                throw std::invalid_argument(
                    "The input name is unavailable or ambiguous. Choose its exact device "
                    "again in Audio Settings.");
        }
        const auto found = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const AudioInputEndpoint& endpoint)
                                        {
                                            // A stored id wins over the name when both are
                                            // present.
                                            return settings.inputEndpointId.empty()
                                                       ? endpoint.name == settings.inputDeviceName
                                                       : endpoint.id == settings.inputEndpointId;
                                        });
        if (found == inputs.end())
            throw std::invalid_argument(
                "The selected audio input is not connected. Choose it again in Audio Settings.");
        // Channels are ascending, so back() is the highest. Channels {0, 3} on a two-channel input
        // fail because 3 ≥ 2.
        if (settings.inputChannels.back() >= static_cast<std::int32_t>(found->channelNames.size()))
            throw std::invalid_argument("The selected physical audio input is unavailable.");
        if (settings.sampleRate != 0.0 && missingFrom(found->sampleRates, settings.sampleRate))
            throw std::invalid_argument("The selected input does not support this sample rate.");
        if (missingFrom(found->bufferSizes, settings.bufferSize))
            throw std::invalid_argument("The selected input does not support this buffer size.");
        // The stored name and id are taken from the endpoint found, so later lookups can go by id.
        settings.inputDeviceName = found->name;
        settings.inputEndpointId = found->id;
    }

    // The previous values are kept so a failed reconnect can be undone.
    const AudioDeviceSettings previous = impl->retainedSettings;
    const bool previouslyChosen = impl->deviceChosen;
    impl->retainedSettings = settings;
    impl->deviceChosen = true;
    // Without a loaded, device-backed arrangement the request is only stored.
    if (!impl->loaded.load() || !impl->deviceBacked)
        return;
    try
    {
        // A false return is turned into an error so the rollback below applies.
        if (!reconnect())
            throw std::runtime_error("There is no live arrangement to reconnect.");
    }
    catch (...)
    {
        // Both fields are restored before rethrowing, so a failure leaves the earlier choice in
        // place.
        impl->retainedSettings = previous;
        impl->deviceChosen = previouslyChosen;
        throw;
    }
}

bool ArrangementEngine::reconnect()
{
    impl->requireMessageThread();
    if (midiTakeOpen(*impl))
        throw std::runtime_error("Finish or cancel the MIDI take before reconnecting the audio device.");
    bool scheduleCurrent = false;
    {
        const std::lock_guard lock(impl->engineMutex);
        // The schedule is read under engineMutex, which guards currentSchedule.
        scheduleCurrent = impl->currentSchedule != nullptr;
    }
    if (!impl->loaded.load() || !scheduleCurrent || !impl->deviceBacked)
        return false;

    // Plug-in editors are saved before anything is torn down, so a save failure leaves the stream
    // running.
    if (!savePluginEditorChanges())
        throw std::runtime_error("A plug-in could not save its current settings. Resolve the error in its "
                                 "editor before reconnecting audio.");

    Song song = impl->songFromCurrentSchedule();
    PluginStateMap captured;
    {
        const std::lock_guard lock(impl->engineMutex);
        // The map is copied under the lock, and the merging below works on the copy.
        captured = impl->capturedPluginStates;
    }
    // What the user changed in live plug-in windows plays on after the reload: on tracks, and on
    // buses, returns, kit-mix channels and the master, which the song carries as routing nodes.
    const auto take = [&captured](const std::string& nodeId, PluginState& state)
    {
        // Lookup is by node id and plug-in state id; a state without a captured entry keeps the
        // song's value.
        const auto found = captured.find({ nodeId, state.id });
        if (found != captured.end())
            state = found->second;
    };
    for (Track& track : song.tracks)
    {
        if (track.instrument.has_value())
            take(track.id, *track.instrument);
        for (PluginState& effect : track.effects)
            take(track.id, effect);
    }
    for (RoutingNode& node : song.routingNodes)
    {
        for (PluginState& effect : node.effects)
            take(node.id, effect);
        // The node whose id equals engineRoutingText also supplies masterEffects, so the master
        // chain carries the merged states.
        if (node.id == song.engineRoutingText)
            song.masterEffects = node.effects;
    }
    // The live settings serve as the fallback target; an input known only by a unique name is
    // given its id so the fallback can find it again.
    AudioDeviceSettings previous = audioDeviceSettings();
    if (previous.inputEndpointId.empty() && !previous.inputDeviceName.empty())
    {
        const std::vector<AudioInputEndpoint> inputs = impl->listInputEndpoints();
        const auto named = std::count_if(inputs.begin(), inputs.end(),
                                         [&](const AudioInputEndpoint& endpoint)
                                         { return endpoint.name == previous.inputDeviceName; });
        if (named == 1)
            previous.inputEndpointId = std::find_if(inputs.begin(), inputs.end(),
                                                    [&](const AudioInputEndpoint& endpoint)
                                                    { return endpoint.name == previous.inputDeviceName; })
                                           ->id;
    }

    // The input routes are copied now so the fallback path can apply them again.
    const std::vector<AudioInputRoute> routes = impl->currentInputRoutes;

    // The musical position, loop and running state the user hears now.
    const TransportState& staging = impl->stagingTransport;
    const double rate = impl->sampleRate;
    // The position is kept as a musical tick and turned back into seconds after the reload, so it
    // lands on the same beat even if the sample rate differs.
    const std::int64_t keptTick = song.tickAtSeconds(positionSeconds());
    const bool keptRunning = staging.running;
    const bool keptLoop = staging.loopEnabled;
    const double keptLoopStart = static_cast<double>(staging.loopStart) / rate;
    const double keptLoopEnd = static_cast<double>(staging.loopEnd) / rate;
    // The loop is set before the seek because seek clamps into an enabled loop. Play comes last so
    // it starts from the restored position.
    const auto restoreTransport = [&]
    {
        if (keptLoop)
            setLoop(true, keptLoopStart, keptLoopEnd);
        seek(secondsAtTick(song, keptTick));
        if (keptRunning)
            play();
    };

    // A reconnect starts afresh: every node's schedule is prepared again, nothing is reused.
    try
    {
        // ScheduleReuse::none rebuilds every node's schedule.
        impl->openStreaming(song, true, 44100.0, false, ScheduleReuse::none);
        restoreTransport();
    }
    catch (const std::exception&)
    {
        // The first error is kept, and retainedSettings is reverted to the live settings read
        // before the attempt.
        const std::exception_ptr newDeviceError = std::current_exception();
        impl->retainedSettings = previous;
        impl->deviceChosen = true;
        try
        {
            impl->openStreaming(song, true, 44100.0, false, ScheduleReuse::none);
            if (!routes.empty())
                setAudioInputRoutes(routes);
            restoreTransport();
        }
        catch (const std::exception& error)
        {
            // When the fallback fails too, the message adds the fallback's error to a fixed
            // prefix.
            throw std::runtime_error(
                std::string(
                    "The new audio device could not start, and the previous device could not be restored: ") +
                error.what());
        }
        // After a successful fallback the caller still gets the error of the new device.
        std::rethrow_exception(newDeviceError);
    }
    return true;
}

void ArrangementEngine::setRetainedDeviceSettings(const AudioDeviceSettings& requested)
{
    impl->requireMessageThread();
    juce::AudioIODevice* device = impl->deviceManager.getCurrentAudioDevice();
    // Only an unloaded engine with no preview and no open device may take retained settings.
    if (impl->loaded.load() || impl->deviceBacked || impl->sharedPreview || impl->holdsPreview() ||
        (device != nullptr && device->isOpen()))
        throw std::logic_error("Retained device settings require an unloaded engine with no live output.");
    validateRateAndBuffer(requested.sampleRate, requested.bufferSize);
    validateInputChannels(requested.inputChannels);
    AudioDeviceSettings settings = requested;
    if (settings.inputChannels.empty())
    {
        settings.inputDeviceName.clear();
        settings.inputEndpointId.clear();
    }
    else if (settings.inputDeviceName.empty() && settings.inputEndpointId.empty())
    {
        throw std::invalid_argument("Retained input channels require an endpoint name or identity.");
    }
    impl->retainedSettings = settings;
    impl->deviceChosen = true;
}

void ArrangementEngine::installSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type)
{
    impl->requireMessageThread();
    // A null type or any loaded, backed or preview state throws before the manager is touched.
    if (type == nullptr || impl->loaded.load() || impl->deviceBacked || impl->sharedPreview ||
        impl->holdsPreview())
        throw std::logic_error("A synthetic device type requires an empty engine.");
    juce::AudioDeviceManager& manager = impl->deviceManager;
    // The device is closed before its type is removed.
    manager.closeAudioDevice();
    // Copied first: removing a type changes the manager's list.
    std::vector<juce::AudioIODeviceType*> installed;
    for (juce::AudioIODeviceType* existing : manager.getAvailableDeviceTypes())
        installed.push_back(existing);
    for (juce::AudioIODeviceType* existing : installed)
        manager.removeAudioDeviceType(existing);
    // The type name is read before the move empties the pointer.
    impl->inputDeviceTypeName = type->getTypeName().toStdString();
    manager.addAudioDeviceType(std::move(type));
}

} // namespace quillvane
