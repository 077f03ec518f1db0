#include "engine/ArrangementEngineImpl.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double prefetchSeconds = 2.0;

} // namespace

void ArrangementEngine::Impl::requireMessageThread() const
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        throw std::logic_error("Arrangement controls must run on the main thread.");
}

void ArrangementEngine::Impl::openStreaming(const Song& song, bool useDevice, double rate, bool keepDevice,
                                            ScheduleReuse reuse)
{
    // 1-2. Nothing here touches the engine: a song refused now leaves the current one playing.
    requireMessageThread();
    juce::AudioIODevice* device = deviceManager.getCurrentAudioDevice();
    GraphPlan plan = planGraph(song);

    // 3-4. A healthy open device of this engine may stay open across the reload.
    const bool deviceStays = keepDevice && useDevice && deviceBacked && device != nullptr &&
                             device->isOpen() && failureCode.load() == 0;
    // The schedule being replaced outlives the unload until the first schedule is prepared: the
    // tracks a reload leaves alone take their material from it.
    std::shared_ptr<const ScheduleData> replaced;
    if (reuse == ScheduleReuse::unchangedTracks)
    {
        const std::lock_guard lock(engineMutex);
        replaced = currentSchedule;
    }
    unloadSong(!deviceStays);

    // 5. From here on a failure leaves the engine empty with its device closed.
    try
    {
        // 6-7. The rate, and the device when there is one.
        sampleRate = rate;
        deviceBacked = useDevice;
        if (useDevice)
        {
            if (!deviceStays)
                openDeviceForLoad();
            device = deviceManager.getCurrentAudioDevice();
            if (device == nullptr)
                throw std::runtime_error("No stereo output device is available.");
            openInputChannels.clear();
            const juce::BigInteger inputs = device->getActiveInputChannels();
            for (int channel = 0; channel <= inputs.getHighestBit(); ++channel)
                if (inputs[channel])
                    openInputChannels.push_back(channel);
            if (openInputChannels != retainedSettings.inputChannels)
                throw std::runtime_error("The selected audio input channels could not be opened.");
            openInputEndpointId = retainedSettings.inputEndpointId;
            deviceInputLatency = device->getInputLatencyInSamples();
            deviceOutputLatency = device->getOutputLatencyInSamples();
            sampleRate = device->getCurrentSampleRate();
            const int bufferSize = device->getCurrentBufferSizeSamples();
            deviceLatencySeconds =
                sampleRate > 0.0 ? (bufferSize + static_cast<double>(deviceOutputLatency)) / sampleRate : 0.0;
        }

        // 8-9. The rate the engine streams at, and the output meter for it.
        if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0)
            throw std::invalid_argument("Streaming sample rate must be between 8,000 and 192,000 Hz.");
        outputMeter->reset(sampleRate);

        // 10. The first schedule.
        auto schedule = std::make_shared<ScheduleData>();
        schedule->sampleRate = sampleRate;
        {
            const std::lock_guard lock(engineMutex);
            schedule->graphIdentity = graphIdentity;
        }
        schedule->exportRender = exportRender;
        schedule->generation = ++scheduleGenerationCounter;
        schedule->prepareFrom(plan.engineSong, nullptr, noteIdentityCounter, replaced.get());
        replaced.reset();
        preparedScheduleGeneration.store(schedule->generation);
        musicalEndSample = schedule->musicalEndSample;

        // 11. The graph.
        buildGraph(std::move(plan), schedule.get());
        prepareRenderState();

        // 12. Plug-in parameters at their latencies, and the lanes bound to them.
        schedule->parameters = automatableParameters();
        schedule->bindParameterAutomation();

        // 13. Tail and end of playback.
        schedule->tailSeconds = songTailSeconds;
        schedule->routingLatency = routingLatency;
        schedule->playbackEndSample =
            static_cast<std::int64_t>(
                std::ceil((schedule->arrangementSeconds + schedule->tailSeconds) * sampleRate)) +
            routingLatency;
        playbackEndSample = schedule->playbackEndSample;

        // 14. Installed without the mailbox: the audio thread is not attached yet.
        std::shared_ptr<const ScheduleData> installed = schedule;
        scheduleInUse = installed.get();
        for (std::size_t index = 0; index < nodes.size(); ++index)
            nodes[index]->scheduleTrack =
                index < installed->tracks.size() ? &installed->tracks[index] : nullptr;
        recomputePhaseMask();
        {
            const std::lock_guard lock(engineMutex);
            currentSchedule = installed;
        }
        scheduleMailbox.payload(0) = installed;
        scheduleMailbox.markTaken(0, installed->generation);
        scheduleSlotInUse = 0;
        publishedScheduleGeneration.store(installed->generation);
        appliedScheduleGeneration.store(installed->generation);
        loadCount.fetch_add(1);

        // 15. The first two seconds of streamed audio.
        const PreparedSchedule first { installed };
        first.prefetch(0, static_cast<std::int64_t>(prefetchSeconds * sampleRate));

        prepareLiveMidi();

        // 16-18. Loaded; the device renders it from now on.
        loaded.store(true);
        if (useDevice)
            deviceManager.addAudioCallback(this);
        if (deviceStays)
            deviceKeptLoads.fetch_add(1);
    }
    catch (...)
    {
        unloadSong(true);
        throw;
    }
}

void ArrangementEngine::Impl::unloadSong(bool closeDevice)
{
    requireMessageThread();
    if (previewParent != nullptr)
        throw std::logic_error(
            "Detach the shared output preview and collect its retired graph before replacing it.");
    // 2-3. The audio thread leaves before anything it reads is torn down.
    loaded.store(false);
    playing.store(false);
    deviceManager.removeAudioCallback(this);
    if (closeDevice)
        deviceManager.closeAudioDevice();
    clearPreviewSlots();
    // A running take ends: its audio is cancelled and its MIDI ends failed.
    endTakesForUnload();
    // 4. No history section spans an unload, and the next song needs a new owner.
    closeMidiHistorySection();
    midiHistory->setOwner(0);

    // Monitor sessions name graph nodes: none survives the graph.
    midiMonitor->sessions.closeAll();

    // 5. Auditions name graph nodes too: the next song starts with none sounding.
    midiMonitor->auditions.stopAll();

    // 6. Live plug-in editor windows go before the nodes they show, without saving.
    editorWindows.clear();

    // 7. The graph.
    for (auto& node : nodes)
        node->scheduleTrack = nullptr;
    nodes.clear();
    routes.clear();
    processingOrder.clear();
    outputCaptures.clear();
    soloAuditionActive = false;
    soloNodeBytes.clear();
    soloRouteMask.clear();
    clearSoloAuditionControl();
    // 8. The device thread's copy of the audition slots.
    midiMonitor->auditionMixer.reset();

    // 9. Schedules, and a new graph identity so no older schedule fits what comes next.
    scheduleInUse = nullptr;
    {
        const std::lock_guard lock(engineMutex);
        ++graphIdentity;
        currentSchedule.reset();
    }

    // 10. The realtime state as it was when the engine was built.
    noteIdentityCounter.store(1);
    {
        const std::lock_guard lock(engineMutex);
        capturedPluginStates.clear();
    }
    scheduleMailbox.reset();
    transportMailbox.reset();
    scheduleSlotInUse = -1;
    appliedScheduleGeneration.store(0);
    publishedScheduleGeneration.store(0);
    // The render core writes this after each block of a loaded song only; the audio callback
    // was removed above, so nothing writes it again before the next load.
    heldNotes.store(0);
    stagingTransport = TransportState {};
    appliedTransportSequence = 0;
    appliedSeekGeneration = 0;
    // The staging record starts counting runs again, so the applied run must too: else the next
    // song's first play could match it and lose its count-in.
    appliedRunGeneration = 0;
    loopStartStates.fill(MidiChaseState {});
    playStartStates.fill(MidiChaseState {});
    position = 0;
    loopStart = 0;
    loopEnd = 0;
    loopEnabled = false;
    transportRunning = false;
    preRollMuteRemaining = 0;
    countInTotal = 0;
    countInElapsed = 0;
    countInRemaining.store(0);
    clickCount = 0;
    nextClick = 0;
    clockCursor = 0.0;
    playbackStartTime.store(0.0);
    publishedPosition.store(0);
    musicalEndSample = 0;
    playbackEndSample = 0;
    failureCode.store(0);
    failureNode.store(-1);
    outputPeakLeftBits.store(0);
    outputPeakRightBits.store(0);
    streamingNotices.clear();
    routingLatency = 0;
    deviceLatency = 0;
    delayPoolInUse = 0; // the pool's memory is kept for the next load
    livePhaseMask = 0;
    deviceLatencySeconds = 0.0;
    deviceInputLatency = 0;
    deviceOutputLatency = 0;
    resetInputState();
    deviceBacked = false;
    sampleRate = 44100.0;
    outputHardClip = true;
}

std::vector<AutomatableParameter> ArrangementEngine::Impl::automatableParameters() const
{
    constexpr int maxNameLength = 128;
    std::vector<AutomatableParameter> table;
    for (std::size_t node = 0; node < nodes.size(); ++node)
    {
        const auto& chain = nodes[node]->chain;
        for (std::size_t slot = 0; slot < chain.size(); ++slot)
        {
            if (chain[slot].processor == nullptr)
                continue;
            const auto& parameters = chain[slot].processor->getParameters();
            for (int index = 0; index < parameters.size(); ++index)
            {
                auto* parameter = parameters[index];
                juce::String id;
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                    id = hosted->getParameterID();
                else if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
                    id = withId->paramID;
                if (id.isEmpty())
                    continue;
                AutomatableParameter entry;
                entry.nodeIndex = node;
                entry.pluginIndex = static_cast<std::int32_t>(slot);
                entry.parameterIndex = index;
                entry.slotId = chain[slot].slotId;
                entry.parameterId = id.toStdString();
                entry.name = parameter->getName(maxNameLength).toStdString();
                entry.latencyOffset = static_cast<std::int32_t>(chain[slot].positionLatency);
                entry.value = parameter->getValue();
                table.push_back(std::move(entry));
            }
        }
    }
    return table;
}

void ArrangementEngine::Impl::recomputePhaseMask() noexcept
{
    std::uint32_t mask = 0;
    if (scheduleInUse != nullptr)
    {
        for (std::size_t node = 0; node < nodes.size() && node < scheduleInUse->tracks.size(); ++node)
        {
            const ScheduleTrack& track = scheduleInUse->tracks[node];
            const auto& chain = nodes[node]->chain;
            for (const std::int32_t laneIndex : track.activeParameterLanes)
            {
                const auto plugin =
                    static_cast<std::size_t>(track.lanes[static_cast<std::size_t>(laneIndex)].pluginIndex);
                if (plugin < chain.size())
                    mask |= 1u << (static_cast<std::uint64_t>(
                                       std::max<std::int64_t>(0, chain[plugin].positionLatency)) %
                                   32u);
            }
        }
    }
    livePhaseMask = mask;
}

} // namespace quillvane
