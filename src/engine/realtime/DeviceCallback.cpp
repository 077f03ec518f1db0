#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

namespace quillvane
{

void ArrangementEngine::Impl::audioDeviceIOCallbackWithContext(const float* const*, int,
                                                               float* const* outputChannelData,
                                                               int numOutputChannels, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            std::fill_n(outputChannelData[channel], std::max(0, numSamples), 0.0f);
    if (!loaded.load(std::memory_order_acquire))
        return;
    // The schedule first, so a transport state made for it lands in its time.
    applyPendingSchedule();
    applyTransportState();
}

void ArrangementEngine::Impl::audioDeviceAboutToStart(juce::AudioIODevice*)
{
    deviceStartCount.fetch_add(1);
}

void ArrangementEngine::Impl::audioDeviceStopped() {}

void ArrangementEngine::Impl::audioDeviceError(const juce::String&) {}

} // namespace quillvane
