#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <memory>

// The memory-only audio device of the built-in self-checks: one output-only stereo device that
// never makes sound or starts a thread. A check installs its type in an engine, lets the engine
// open the device as it would a real one and drives audio by calling the registered callback.
// Message thread only.
namespace quillvane_test
{

class FakeAudioDevice;

// What the type and its devices did, shared with the check.
struct FakeAudioDeviceState
{
    juce::AudioIODeviceCallback* callback = nullptr; // registered while a device plays
    FakeAudioDevice* currentDevice = nullptr;        // opened last and still open
    std::int32_t openCount = 0;
    std::int32_t closeCount = 0;
    std::int32_t startCount = 0;
};

class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType(std::shared_ptr<FakeAudioDeviceState> state);

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;
    ~FakeAudioDeviceType() override;

private:
    std::shared_ptr<FakeAudioDeviceState> state;
};

class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    static constexpr const char* deviceName = "Quillvane memory-only audio device";

    explicit FakeAudioDevice(std::shared_ptr<FakeAudioDeviceState> state);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled(bool enabled) override;

private:
    // Unregisters the callback when this device is the one playing it.
    void stopCallback();

    std::shared_ptr<FakeAudioDeviceState> state;
    juce::BigInteger outputChannels;
    double sampleRate = 8000.0;
    std::int32_t bufferSize = 64;
    bool opened = false;
};

} // namespace quillvane_test
