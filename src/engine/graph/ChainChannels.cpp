/*
 * Adapts a node's working buffer to a plug-in's mono or sidechain buses, and splits a drum
 * instrument's routed pads out of the kit's pair. Each function writes into the caller's channel
 * arrays in place.
 */
#include "engine/graph/ChainChannels.h"

#include "instruments/DrumPadOutputSource.h"

#include <algorithm>

namespace quillvane
{

void foldMonoInput(const juce::AudioProcessor& processor, float* const* channels, int frames) noexcept
{
    const auto* main = processor.getBus(true, 0);
    if (main == nullptr || main->getNumberOfChannels() != 1)
        return;
    for (int i = 0; i < frames; ++i)
    {
        // For example, 0.8 on the left and 0.2 on the right become 0.5 on channel 0 and 0 on
        // channel 1.
        channels[0][i] = (channels[0][i] + channels[1][i]) * 0.5f;
        channels[1][i] = 0.0f;
    }
}

void fillSidechainBus(const juce::AudioProcessor& processor, float* const* channels, int channelCount,
                      const float* left, const float* right, int frames) noexcept
{
    const auto* bus = processor.getBus(true, 1);
    if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() < 1)
        return;
    const int first = processor.getChannelIndexInProcessBlockBuffer(true, 1, 0);
    const bool mono = bus->getNumberOfChannels() == 1;
    // A stereo bus also needs first + 1 in range. With 4 channels, a stereo bus starting at 2
    // fits, while one starting at 3 is refused.
    if (first < 0 || first >= channelCount || (!mono && first + 1 >= channelCount))
        return;
    for (int i = 0; i < frames; ++i)
    {
        channels[first][i] = mono ? (left[i] + right[i]) * 0.5f : left[i];
        if (!mono)
            channels[first + 1][i] = right[i];
    }
}

void spreadMonoOutput(const juce::AudioProcessor& processor, float* const* channels, int frames) noexcept
{
    // This applies only when the total output channel count is exactly one, in which case channel
    // 0 is copied over channel 1.
    if (processor.getTotalNumOutputChannels() == 1)
        std::copy_n(channels[0], frames, channels[1]);
}

bool takePadOutputs(juce::AudioProcessor& instrument, std::vector<AuxOutputBuffer>& auxOutputs, float* left,
                    float* right, int frames) noexcept
{
    // With no routed pads there is nothing to take, which counts as success.
    if (auxOutputs.empty())
        return true;
    const auto* pads = dynamic_cast<const DrumPadOutputSource*>(&instrument);
    // The pad buffers must hold exactly this block's frame count.
    if (pads == nullptr || pads->padOutputSampleCount() != frames)
        return false;
    for (auto& aux : auxOutputs)
    {
        int pad = -1;
        // Each aux buffer is matched to a pad by note number; the first pad with that note wins.
        for (int candidate = 0; candidate < pads->padCount() && pad < 0; ++candidate)
            if (pads->padNote(candidate) == aux.auxIndex)
                pad = candidate;
        if (pad < 0)
            return false;
        const float* padLeft = pads->padOutput(pad, 0);
        const float* padRight = pads->padOutput(pad, 1);
        if (padLeft == nullptr || padRight == nullptr)
            return false;
        for (int i = 0; i < frames; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            aux.left[at] = padLeft[i];
            aux.right[at] = padRight[i];
            // Subtracting the pad from the pair keeps it from sounding both in the kit's mix and
            // on its own route.
            left[i] -= padLeft[i];
            right[i] -= padRight[i];
        }
    }
    return true;
}

} // namespace quillvane
