/*
 * Fits a plug-in into a mono or stereo mixer strip. chooseChannelStripLayout starts from the
 * processor's current layout and works through each side-chain width and each (input, output)
 * pair. For each combination, candidateLayout builds a layout and accepted applies it, stopping at
 * the first one the processor takes. prepareChannelStrip requires such a layout before it sets the
 * rate and 512-sample blocks and prepares the processor. checkSlotKind and capturePluginState
 * stand apart: one matches the plug-in to its slot, the other serialises its state within the
 * project limit.
 */
#include "plugins/ChannelStrip.h"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

using ChannelPair = std::pair<int, int>; // (input channels, output channels)

// Tried in this order, so stereo in and out wins whenever the plug-in takes it. Instruments try
// the no-input pairs first.
constexpr std::array<ChannelPair, 4> effectPairs { { { 2, 2 }, { 1, 2 }, { 1, 1 }, { 2, 1 } } };
constexpr std::array<ChannelPair, 6> instrumentPairs {
    { { 0, 2 }, { 0, 1 }, { 2, 2 }, { 1, 2 }, { 1, 1 }, { 2, 1 } }
};

juce::AudioChannelSet channelSet(int channels)
{
    if (channels == 2)
        return juce::AudioChannelSet::stereo();
    if (channels == 1)
        return juce::AudioChannelSet::mono();
    // Any count other than 1 or 2, including a side-chain width of 0, disables the bus.
    return juce::AudioChannelSet::disabled();
}

juce::AudioProcessor::BusesLayout candidateLayout(juce::AudioProcessor::BusesLayout layout, int sidechain,
                                                  ChannelPair pair)
{
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference(bus) = juce::AudioChannelSet::disabled();
    // Input bus 1 is the side-chain slot, and every input bus after it is disabled.
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference(bus) =
            bus == 1 ? channelSet(sidechain) : juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference(0) = channelSet(pair.second);
    // An instrument may have no input bus at all, so bus 0 is set only when it exists.
    if (!layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = channelSet(pair.first);
    return layout;
}

bool accepted(juce::AudioProcessor& processor, const juce::AudioProcessor::BusesLayout& layout,
              bool instrument)
{
    if (!processor.checkBusesLayoutSupported(layout) || !processor.setBusesLayout(layout))
        return false;
    // The counts are read back after the layout is applied. Outputs must be 1 or 2, inputs at most
    // 4 (main plus a stereo side chain), and an effect needs at least one main input channel.
    const int outputs = processor.getTotalNumOutputChannels();
    const bool hasInput = processor.getBusCount(true) > 0 && processor.getChannelCountOfBus(true, 0) >= 1;
    return outputs >= 1 && outputs <= 2 && processor.getTotalNumInputChannels() <= 4 &&
           (instrument || hasInput);
}

} // namespace

void checkSlotKind(juce::AudioPluginInstance& instance, bool instrumentSlot, const std::string& name)
{
    const auto description = instance.getPluginDescription();
    if (instrumentSlot && !(instance.acceptsMidi() && description.isInstrument))
        throw std::runtime_error(name + " is not a MIDI instrument. Add it as an effect instead.");
    if (!instrumentSlot && description.isInstrument)
        throw std::runtime_error(name + " is an instrument. Use the instrument slot instead.");
}

bool chooseChannelStripLayout(juce::AudioProcessor& processor, bool instrument, bool preferSidechain)
{
    const auto current = processor.getBusesLayout();
    // An effect without an input bus, or any plug-in without an output bus, cannot fit a strip.
    if (current.outputBuses.isEmpty() || (!instrument && current.inputBuses.isEmpty()))
        return false;
    // Without a second input bus the side-chain width has no effect, so the pairs are tried in a
    // single pass.
    std::vector<int> sidechains { 0 };
    if (current.inputBuses.size() >= 2)
        sidechains = preferSidechain ? std::vector<int> { 2, 1, 0 } : std::vector<int> { 0, 1, 2 };
    const auto pairs = instrument ? std::vector<ChannelPair>(instrumentPairs.begin(), instrumentPairs.end())
                                  : std::vector<ChannelPair>(effectPairs.begin(), effectPairs.end());
    for (const int sidechain : sidechains)
        for (const auto& pair : pairs)
            if (accepted(processor, candidateLayout(current, sidechain, pair), instrument))
                return true;
    return false;
}

void prepareChannelStrip(juce::AudioProcessor& processor, bool instrument, double sampleRate,
                         bool nonRealtime)
{
    if (!chooseChannelStripLayout(processor, instrument, false))
        throw std::runtime_error("Plug-in does not support a mono or stereo channel-strip layout.");
    processor.setNonRealtime(nonRealtime);
    processor.setRateAndBufferSizeDetails(sampleRate, 512);
    processor.prepareToPlay(sampleRate, 512);
}

PluginState capturePluginState(juce::AudioProcessor& processor, PluginState state)
{
    juce::MemoryBlock data;
    processor.getStateInformation(data);
    // The limit applies to the raw bytes, before Base64 grows them by about a third.
    if (data.getSize() > pluginStateByteLimit)
        throw std::runtime_error("This plug-in's preset exceeds the 16 MiB project limit.");
    state.state = juce::Base64::toBase64(data.getData(), data.getSize()).toStdString();
    return state;
}

} // namespace quillvane
