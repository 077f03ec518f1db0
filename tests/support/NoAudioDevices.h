#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quillvane::tests
{

// A device type that finds no device, as on a machine without a sound card. Installed in an
// engine in place of the system's types, it makes "no output" the same on every machine; it
// carries the name of the types the engine's own test devices use.
class NoDeviceType final : public juce::AudioIODeviceType
{
public:
    NoDeviceType()
        : juce::AudioIODeviceType("Windows Audio")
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
