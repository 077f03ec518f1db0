/*
 * A do-nothing juce::AudioPluginInstance whose shape a test chooses: bus properties, a predicate
 * deciding which bus layouts it accepts, and whether it reports itself as an instrument.
 * isBusesLayoutSupported hands each proposed layout to that predicate, so layout negotiation
 * follows the test's rule. prepareToPlay only counts its calls in `prepared`. getStateInformation
 * hands back a zero-filled block whose size setStateBytes picks, and incoming state is ignored.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <utility>

namespace quillvane::tests
{

// A plug-in instance whose buses, accepted layouts, latency and state size a test chooses.
class TestProcessor final : public juce::AudioPluginInstance
{
public:
    using Buses = BusesProperties;
    using LayoutRule = std::function<bool(const BusesLayout&)>;

    // The rule is stored as given and called on every layout check, so it must hold a callable; an
    // empty std::function would throw std::bad_function_call there.
    TestProcessor(BusesProperties buses, LayoutRule rule, bool instrument = false)
        : AudioPluginInstance(std::move(buses))
        , accepts(std::move(rule))
        , isInstrument(instrument)
    {
    }

    void setStateBytes(std::size_t bytes) { stateBytes = bytes; }

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Test Processor";
        description.pluginFormatName = "Test";
        description.isInstrument = isInstrument;
    }
    const juce::String getName() const override { return "Test Processor"; }
    void prepareToPlay(double, int) override { ++prepared; }
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    // Only an instrument takes MIDI; it never produces any.
    bool acceptsMidi() const override { return isInstrument; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    // Zero-fills stateBytes bytes, so a test can check state size without content; with the
    // default of 0 the block is empty.
    void getStateInformation(juce::MemoryBlock& data) override { data.setSize(stateBytes, true); }
    void setStateInformation(const void*, int) override {}

    // Public so a test can read how many times the host prepared this instance.
    int prepared = 0;

protected:
    bool isBusesLayoutSupported(const BusesLayout& layout) const override { return accepts(layout); }

private:
    LayoutRule accepts;
    bool isInstrument;
    std::size_t stateBytes = 0;
};

} // namespace quillvane::tests
