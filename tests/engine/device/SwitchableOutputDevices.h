/*
 * Provides a switchable set of test output devices for device-selection tests.
 * `SwitchableOutputType` lists the output names and input names held in a shared
 * `SwitchableOutputState`. It creates `SwitchableOutputDevice` objects that read the same state:
 * an output whose name is in `failing` refuses to open, and each successful open records its name
 * in `lastOpened`. A device created with an input name gets that input's channel count, and
 * opening it keeps only the requested input bits below that count. Tests change the shared state
 * between calls to make a device fail or succeed without rebuilding the type.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillvane::tests
{

// Stereo output devices of a test type, any of which can be told to refuse to open, and the
// inputs (name and channel count) that any of them can open alongside.
struct SwitchableOutputState
{
    // Output device names, in the order the type lists them; `getIndexOfDevice` searches this
    // order.
    std::vector<std::string> names;
    std::set<std::string> failing;
    // Overwritten by each successful open, so it names the most recent device to open.
    std::string lastOpened;
    // Input name mapped to its channel count; being a std::map, the type lists these names in
    // sorted order.
    std::map<std::string, int> inputs;
};

class SwitchableOutputDevice final : public juce::AudioIODevice
{
public:
    // `inputs` comes from the input chosen in `createDevice`, and is 0 when no input was chosen.
    SwitchableOutputDevice(const juce::String& deviceName, std::shared_ptr<SwitchableOutputState> shared,
                           int inputs = 0)
        : juce::AudioIODevice(deviceName, "Test Outputs")
        , state(std::move(shared))
        , inputCount(inputs)
    {
    }
    // Closing here also stops any registered callback, so a callback still hears
    // `audioDeviceStopped` when the device is destroyed.
    ~SwitchableOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override
    {
        // Names run from "In 1" to "In N" for N inputs, and the list is empty when `inputCount` is
        // 0.
        juce::StringArray channels;
        for (int channel = 1; channel <= inputCount; ++channel)
            channels.add("In " + juce::String(channel));
        return channels;
    }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // The output mask is ignored because the device always plays stereo; a failing device returns
    // its error before changing any field.
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger&, double sampleRate,
                      int bufferSizeSamples) override
    {
        if (state->failing.count(getName().toStdString()) != 0)
            return getName() + " refused to open.";
        activeInputs = inputChannels;
        // Clears every requested bit at or above `inputCount`; for example, with 2 inputs and bits
        // 0 to 3 requested (highest bit 3), setRange(2, 3 + 1 - 2 = 2, false) clears bits 2 and 3.
        // An empty request has highest bit -1, which gives a length of 0, so nothing is cleared.
        activeInputs.setRange(inputCount, std::max(0, activeInputs.getHighestBit() + 1 - inputCount), false);
        rate = sampleRate;
        buffer = bufferSizeSamples;
        opened = true;
        state->lastOpened = getName().toStdString();
        return {};
    }
    void close() override
    {
        // Stops before marking the device closed, so the callback is told it stopped.
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // Any current callback is always stopped first, even when the same callback is started
        // again; a closed device or a null callback then ends up with nothing registered.
        stop();
        if (!opened || newCallback == nullptr)
            return;
        callback = newCallback;
        callback->audioDeviceAboutToStart(this);
    }
    void stop() override
    {
        if (callback != nullptr)
            std::exchange(callback, nullptr)->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        // Value 3 sets bits 0 and 1, matching the two output channels, Left and Right.
        return opened ? juce::BigInteger(3) : juce::BigInteger();
    }
    juce::BigInteger getActiveInputChannels() const override
    {
        return opened ? activeInputs : juce::BigInteger();
    }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool hasControlPanel() const override { return false; }
    bool showControlPanel() override { return false; }
    bool setAudioPreprocessingEnabled(bool) override { return false; }

private:
    std::shared_ptr<SwitchableOutputState> state;
    juce::AudioIODeviceCallback* callback = nullptr;
    double rate = 48000.0;
    int buffer = 256;
    bool opened = false;
    int inputCount;
    juce::BigInteger activeInputs;
};

class SwitchableOutputType final : public juce::AudioIODeviceType
{
public:
    explicit SwitchableOutputType(std::shared_ptr<SwitchableOutputState> shared)
        : juce::AudioIODeviceType("Test Outputs")
        , state(std::move(shared))
    {
    }
    void scanForDevices() override {}
    // Input names come from the keys of `inputs`; output names come from `names`.
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        juce::StringArray names;
        if (wantInputNames)
            for (const auto& input : state->inputs)
                names.add(input.first);
        else
            for (const std::string& name : state->names)
                names.add(name);
        return names;
    }
    // Reports index 0 as the default output even if `names` is empty.
    int getDefaultDeviceIndex(bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        // Looks the device up by name among the outputs, and returns -1 for a null device or an
        // input lookup.
        return device == nullptr || asInput ? -1 : getDeviceNames(false).indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        // A non-empty input name must be a key of `inputs`, and the output name must be in
        // `names`; otherwise no device is made.
        const auto input = state->inputs.find(inputName.toStdString());
        if ((inputName.isNotEmpty() && input == state->inputs.end()) ||
            !getDeviceNames(false).contains(outputName))
            return nullptr;
        // The caller owns the returned device.
        return new SwitchableOutputDevice(outputName, state,
                                          input == state->inputs.end() ? 0 : input->second);
    }

private:
    std::shared_ptr<SwitchableOutputState> state;
};

} // namespace quillvane::tests
