#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <cmath>

// The engine's side of the audio device. The device callback and everything below it take no
// lock, allocate nothing and do no I/O (JUCE's device manager locks around the call itself).

namespace quillvane
{

void ArrangementEngine::Impl::audioDeviceIOCallbackWithContext(
    const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
    int numOutputChannels, int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // 1. The engine renders stereo or not at all.
    if (numOutputChannels < 2 || outputChannelData == nullptr || outputChannelData[0] == nullptr ||
        outputChannelData[1] == nullptr)
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData != nullptr && outputChannelData[channel] != nullptr)
                std::fill_n(outputChannelData[channel], std::max(0, numSamples), 0.0f);
        setFailure(audioOutputChanged, -1);
        return;
    }

    // 2. Host time when the device gives one, else the high-resolution counter.
    const double counter = counterSeconds();
    const double hostTime =
        context.hostTimeNs != nullptr ? static_cast<double>(*context.hostTimeNs) * 1e-9 : 0.0;
    const bool useHostTime = std::isfinite(hostTime) && hostTime > 0.0;
    const double time = useHostTime ? hostTime : counter;
    clockSource = useHostTime ? ClockSource::hostTime : ClockSource::counter;

    // 3. A clock that jumped further than a few blocks resynchronises.
    bool resynchronised = false;
    if (clockCursor > 0.0)
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const double tolerance =
            std::max(0.25, std::max(static_cast<double>(numSamples) / rate, lastBlockDuration) * 4.0);
        if (std::abs(time - clockCursor) > tolerance)
        {
            resynchronised = true;
            interruptCaptures();
            // The history section cannot span the gap; it ends before the clock jumps.
            closeMidiHistorySection();
            performanceClock.store(performanceClock.load(std::memory_order_relaxed) +
                                       std::max(time - clockCursor, 0.0),
                                   std::memory_order_relaxed);
        }
    }

    // 4. The counter clock runs on from block to block and jumps only when it drifted.
    double blockTime = time;
    if (!useHostTime && clockCursor > 0.0 && !resynchronised)
        blockTime = clockCursor;

    // 5-6.
    renderBlock(outputChannelData[0], outputChannelData[1], numSamples, blockTime, inputChannelData,
                numInputChannels);
    for (int channel = 2; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            std::fill_n(outputChannelData[channel], std::max(0, numSamples), 0.0f);
}

void ArrangementEngine::Impl::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    interruptCaptures();
    blockStartTime = 0.0;
    clockCursor = 0.0;
    lastBlockDuration = 0.0;
    clockSource = ClockSource::counter;
    playhead.clearFlags();
    deviceStartCount.fetch_add(1);
    if (device != nullptr)
    {
        // Every enabled input must be active on the device as started.
        const juce::BigInteger active = device->getActiveInputChannels();
        bool match = true;
        for (const int channel : openInputChannels)
            match = match && active[channel];
        inputsMatch.store(match);
    }
    if (device != nullptr && std::abs(device->getCurrentSampleRate() - sampleRate) > 0.001)
        setFailure(audioOutputChanged, -1);
}

void ArrangementEngine::Impl::audioDeviceStopped()
{
    if (loaded.load() && deviceBacked)
    {
        abandonCaptures(2);
        setFailure(audioOutputChanged, -1);
    }
}

void ArrangementEngine::Impl::audioDeviceError(const juce::String&)
{
    abandonCaptures(2);
    setFailure(audioOutputChanged, -1);
}

} // namespace quillvane
