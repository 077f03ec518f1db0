// A gain effect with a fixed latency and no editor of its own; its state holds the gain. Copies of its binary
// under other bundle names misbehave as soon as they are loaded, before the host can ask anything: a name
// containing "Blocking" never returns, one containing "Crashing" dies of a segmentation fault. A host must
// survive both by loading modules in another process.

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace
{

void misbehaveWhenNamedSo()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&misbehaveWhenNamedSo), &info) == 0 || info.dli_fname == nullptr)
        return;
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* fileName = slash != nullptr ? slash + 1 : info.dli_fname;
    if (std::strstr(fileName, "Blocking") != nullptr)
        for (;;)
            pause();
    if (std::strstr(fileName, "Crashing") != nullptr)
        raise(SIGSEGV);
}

const int misbehaviourAtLoad = (misbehaveWhenNamedSo(), 0);

class TestEffect final : public juce::AudioProcessor
{
public:
    TestEffect()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter(gain = new juce::AudioParameterFloat(juce::ParameterID { "gain", 1 }, "Gain",
                                                          juce::NormalisableRange<float>(0.0f, 2.0f), 1.0f));
        setLatencySamples(256);
    }

    using AudioProcessor::processBlock;
    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain(gain->get() + static_cast<float>(misbehaviourAtLoad));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override
    {
        juce::MemoryOutputStream(destination, false).writeFloat(gain->get());
    }
    void setStateInformation(const void* data, int size) override
    {
        if (size >= static_cast<int>(sizeof(float)))
            *gain = juce::MemoryInputStream(data, static_cast<size_t>(size), false).readFloat();
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestEffect();
}
