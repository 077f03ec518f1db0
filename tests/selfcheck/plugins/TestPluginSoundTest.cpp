// The two test plug-ins the plug-in checks host, loaded alone: the instrument sounds a held note
// between its note-on and note-off samples at a level that never reaches zero (so a looped mix of
// it has no silent sample), and the effect's gain survives its saved state.

#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr double rate = 44'100.0;
constexpr int block = 512;

class TestPluginSoundTest : public tests::WorkspaceTest
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(const char* module)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, module);
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
        if (instance != nullptr)
            instance->prepareToPlay(rate, block);
        return instance;
    }

    juce::VST3PluginFormat format;
};

TEST_F(TestPluginSoundTest, AHeldNoteSoundsAboveZeroUntilItsNoteOffSample)
{
    const auto instrument = load(QUILLVANE_TEST_INSTRUMENT);
    ASSERT_NE(instrument, nullptr);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 300);

    instrument->processBlock(buffer, midi);

    // level 0.5 x 100 / 127 x (0.6 + 0.4 sin): between 0.0787 and 0.3937 while held.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block; ++i)
        {
            const float sample = buffer.getSample(channel, i);
            if (i < 300)
            {
                ASSERT_GE(sample, 0.0787f) << channel << ' ' << i;
                ASSERT_LE(sample, 0.3938f) << channel << ' ' << i;
            }
            else
            {
                ASSERT_EQ(sample, 0.0f) << channel << ' ' << i;
            }
        }
    instrument->releaseResources();
}

TEST_F(TestPluginSoundTest, TheEffectsGainSurvivesItsState)
{
    const auto effect = load(QUILLVANE_TEST_EFFECT);
    ASSERT_NE(effect, nullptr);
    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* parameter : effect->getParameters())
        if (parameter->getName(32) == "Gain")
            gain = parameter;
    ASSERT_NE(gain, nullptr);
    gain->setValueNotifyingHost(0.37f); // 0.74 of its 0-2 range
    juce::MemoryBlock state;
    effect->getStateInformation(state);

    const auto restored = load(QUILLVANE_TEST_EFFECT);
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (auto* parameter : restored->getParameters())
    {
        if (parameter->getName(32) == "Gain")
        {
            EXPECT_NEAR(parameter->getValue(), 0.37f, 1e-6f);
        }
    }
    effect->releaseResources();
    restored->releaseResources();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
