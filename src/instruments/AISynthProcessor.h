#pragma once

#include "instruments/DrumPadOutputSource.h"
#include "instruments/SoundLabEngine.h"
#include "instruments/SoundLabParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillvane
{

// The Vuzuz Odi instrument ("aisynth"): 64 voices playing a 16-pad drum kit or one of three
// melodic characters, its whole sound in 235 float parameters. A patch is applied on the
// message thread under a sequence lock that the audio thread checks once per block, so a block
// sees the old patch or the new one, never a mix. The drum pads are also offered as separate
// outputs; while a shared kit feeds such outputs (the drum-mode lock) it stays a drum kit.
//
// processBlock runs on the audio thread: no locks, no allocation, no I/O, no exceptions.
class AISynthProcessor final : public juce::AudioPluginInstance, public DrumPadOutputSource
{
public:
    AISynthProcessor();
    ~AISynthProcessor() override;

    const juce::String getName() const override;
    // Throws std::invalid_argument "Invalid Vuzuz Odi audio settings." and keeps the old state.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Current sound"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override;
    // Throws std::invalid_argument with the user's text; a refused blob changes nothing.
    void setStateInformation(const void* data, int size) override;

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void fillInPluginDescription(juce::PluginDescription& description) const override;

    [[nodiscard]] int padCount() const noexcept override;
    [[nodiscard]] int padNote(int pad) const noexcept override;
    [[nodiscard]] const float* padOutput(int pad, int channel) const noexcept override;
    [[nodiscard]] int padOutputSampleCount() const noexcept override;
    void setFeedsSeparatePads(bool feeds) noexcept override;

    // Message thread. Throws std::invalid_argument; a refused patch changes nothing.
    void applyPatch(const SoundLabPatch& patch);
    [[nodiscard]] SoundLabPatch currentPatch() const;
    // Notes 0-127 only; the next block starts or stops the audition voice.
    void setAuditionNote(int note, bool on) noexcept;
    [[nodiscard]] bool isDrumModeLocked() const noexcept;
    [[nodiscard]] int lastPlayedNote() const noexcept;

    // The engine behind the processor, for tests and diagnostics.
    [[nodiscard]] const SoundLabEngine& soundEngine() const noexcept { return *engine; }

private:
    std::unique_ptr<SoundLabEngine> engine;
};

} // namespace quillvane
