// A silent instrument: enough for a host to list it as an instrument class. It has one
// parameter, "level", kept in its state, and a small editor of its own (200 x 100) so a host
// can embed a real outside editor.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

class TestInstrumentEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TestInstrumentEditor(juce::AudioProcessor& processor)
        : AudioProcessorEditor(processor)
    {
        setSize(200, 100);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff2a3140));
        g.setColour(juce::Colours::white);
        g.drawText("Test instrument", getLocalBounds(), juce::Justification::centred);
    }
};

class TestInstrument final : public juce::AudioProcessor
{
public:
    TestInstrument()
        : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter(level = new juce::AudioParameterFloat(juce::ParameterID { "level", 1 }, "Level",
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), 0.8f));
    }

    using AudioProcessor::processBlock;
    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new TestInstrumentEditor(*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override
    {
        juce::MemoryOutputStream(destination, false).writeFloat(level->get());
    }
    void setStateInformation(const void* data, int size) override
    {
        if (size >= static_cast<int>(sizeof(float)))
            *level = juce::MemoryInputStream(data, static_cast<size_t>(size), false).readFloat();
    }

private:
    juce::AudioParameterFloat* level = nullptr;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestInstrument();
}
