#pragma once

#include "instruments/DrumPadOutputSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <string>
#include <vector>

namespace quillvane::tests
{

// What a test processor reports.
struct TestProcessorSettings
{
    int latency = 0;
    double tail = 0.0;
    bool sidechainInput = false;  // a second, enabled input bus
    int pads = -1;                // -1: no drum pad outputs at all; else its pad count
    int latencyWhenPrepared = -1; // when set, the latency reported from prepareToPlay on
    int* releases = nullptr;      // counts releaseResources calls when set
    bool instrument = false;      // says it is an instrument
    bool monoInput = false;       // a mono main input
    bool monoOutput = false;      // a mono main output
};

// An automatable parameter of a test processor, as a hosted plug-in reports one.
class TestParameter final : public juce::HostedAudioProcessorParameter
{
public:
    explicit TestParameter(std::string parameterId)
        : id(std::move(parameterId))
    {
    }
    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value; }
    void setValue(float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.25f; }
    juce::String getName(int maximumLength) const override
    {
        return juce::String(id).substring(0, maximumLength);
    }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

private:
    std::string id;
    float value = 0.25f;
};

// A silent processor that reports the latency, tail and buses a test asks for.
class TestProcessor : public juce::AudioPluginInstance
{
public:
    explicit TestProcessor(const TestProcessorSettings& settings)
        : juce::AudioPluginInstance(busesFor(settings))
        , tail(settings.tail)
        , latencyWhenPrepared(settings.latencyWhenPrepared)
        , releases(settings.releases)
        , instrument(settings.instrument)
        , monoInput(settings.monoInput)
        , monoOutput(settings.monoOutput)
    {
        setLatencySamples(settings.latency);
    }

    // Adds automatable parameters with these ids, each at 0.25.
    void addTestParameters(const std::vector<std::string>& ids)
    {
        for (const auto& id : ids)
            addHostedParameter(std::make_unique<TestParameter>(id));
    }

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Test processor";
        description.isInstrument = instrument;
    }
    const juce::String getName() const override { return "Test processor"; }
    void prepareToPlay(double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        if (latencyWhenPrepared >= 0)
            setLatencySamples(latencyWhenPrepared);
    }
    void releaseResources() override
    {
        if (releases != nullptr)
            ++*releases;
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return tail; }
    // A mono main bus stays mono; anything else is accepted.
    bool isBusesLayoutSupported(const BusesLayout& layout) const override
    {
        const auto mono = juce::AudioChannelSet::mono();
        if (monoInput && layout.getMainInputChannelSet() != mono)
            return false;
        return !monoOutput || layout.getMainOutputChannelSet() == mono;
    }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& data) override { data = restored; }
    void setStateInformation(const void* data, int size) override
    {
        restored.replaceAll(data, static_cast<std::size_t>(size));
    }

    double preparedRate = 0.0;
    int preparedBlock = 0;
    juce::MemoryBlock restored; // the last state given to it

private:
    static BusesProperties busesFor(const TestProcessorSettings& settings)
    {
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();
        auto buses = BusesProperties()
                         .withInput("Input", settings.monoInput ? mono : stereo, true)
                         .withOutput("Output", settings.monoOutput ? mono : stereo, true);
        if (settings.sidechainInput)
            buses = buses.withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
        return buses;
    }

    double tail;
    int latencyWhenPrepared;
    int* releases;
    bool instrument;
    bool monoInput;
    bool monoOutput;
};

// A test instrument with drum pad outputs.
class TestDrumProcessor : public TestProcessor, public DrumPadOutputSource
{
public:
    explicit TestDrumProcessor(const TestProcessorSettings& settings)
        : TestProcessor(settings)
        , pads(settings.pads)
    {
    }

    int padCount() const noexcept override { return pads; }
    int padNote(int pad) const noexcept override { return pad >= 0 && pad < 16 ? 36 + pad : -1; }
    const float* padOutput(int, int) const noexcept override { return nullptr; }
    int padOutputSampleCount() const noexcept override { return 0; }
    void setFeedsSeparatePads(bool feeds) noexcept override { feedsSeparatePads = feeds; }

    bool feedsSeparatePads = false;

private:
    int pads;
};

} // namespace quillvane::tests
