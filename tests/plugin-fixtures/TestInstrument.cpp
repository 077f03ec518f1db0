// A plain test instrument: each held note adds level x velocity / 127 x (0.6 + 0.4 sin 2 pi f t)
// to both channels, from its note-on sample to its note-off sample, where f is the note's pitch
// and t the time since its note-on. The sound never goes below zero, so a mix of it never
// crosses zero and a silence count over it is exact. It has one parameter, "level" (0.5 at
// first), kept in its state, and a small editor of its own (200 x 100) so a host can embed a real
// outside editor.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>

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
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
    }

    using AudioProcessor::processBlock;
    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double rate, int) override
    {
        sampleRate = rate > 0.0 ? rate : 44100.0;
        for (auto& note : notes)
            note = {};
    }
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        int position = 0;
        for (const auto metadata : midi)
        {
            render(buffer, position, metadata.samplePosition);
            position = std::max(position, metadata.samplePosition);
            apply(metadata.getMessage());
        }
        render(buffer, position, buffer.getNumSamples());
    }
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
    struct HeldNote
    {
        bool held = false;
        float gain = 0.0f;      // velocity / 127
        double phase = 0.0;     // of the sine, in cycles
        double increment = 0.0; // cycles per sample
    };

    void apply(const juce::MidiMessage& message)
    {
        if (message.isNoteOn())
        {
            HeldNote& note = notes[static_cast<std::size_t>(message.getNoteNumber())];
            note.held = true;
            note.gain = static_cast<float>(message.getVelocity()) / 127.0f;
            note.phase = 0.0;
            note.increment = juce::MidiMessage::getMidiNoteInHertz(message.getNoteNumber()) / sampleRate;
        }
        else if (message.isNoteOff())
            notes[static_cast<std::size_t>(message.getNoteNumber())].held = false;
        else if (message.isAllNotesOff() || message.isAllSoundOff())
            for (auto& note : notes)
                note.held = false;
    }

    void render(juce::AudioBuffer<float>& buffer, int from, int to)
    {
        to = std::min(to, buffer.getNumSamples());
        const float amount = level->get();
        for (auto& note : notes)
        {
            if (!note.held)
                continue;
            for (int i = from; i < to; ++i)
            {
                const auto sample = static_cast<float>(
                    amount * note.gain *
                    (0.6 + 0.4 * std::sin(juce::MathConstants<double>::twoPi * note.phase)));
                note.phase += note.increment;
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.addSample(channel, i, sample);
            }
            note.phase -= std::floor(note.phase);
        }
    }

    juce::AudioParameterFloat* level = nullptr;
    std::array<HeldNote, 128> notes {};
    double sampleRate = 44100.0;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestInstrument();
}
