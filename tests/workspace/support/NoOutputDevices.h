#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quillvane::tests
{

// A machine without a sound card: a device type that offers no device at all. Installed in an
// engine in place of the system's types, it makes "no output" the same on every machine.
class NoOutputsType final : public juce::AudioIODeviceType
{
public:
    NoOutputsType()
        : juce::AudioIODeviceType("No outputs")
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {}; }
    int getDefaultDeviceIndex(bool) const override { return -1; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override { return nullptr; }
};

} // namespace quillvane::tests
