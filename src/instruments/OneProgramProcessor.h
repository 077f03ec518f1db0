#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillvane
{

// The defaults shared by Quillvane's own plug-in instances: no MIDI output, no MPE, not a MIDI
// effect, single-precision only, a fixed bus layout, an editor, and one program named
// "Default" that cannot be switched or renamed. Whether MIDI comes in is left to each
// processor, since the instruments take it and the effects do not.
class OneProgramProcessor : public juce::AudioPluginInstance
{
public:
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return false; }
    bool canAddBus(bool) const override { return false; }
    bool canRemoveBus(bool) const override { return false; }

    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

protected:
    explicit OneProgramProcessor(const BusesProperties& buses)
        : juce::AudioPluginInstance(buses)
    {
    }
};

} // namespace quillvane
