#pragma once

#include "engine/take/AudioRecorder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace quillvane
{

// What the built-in quick-recorder self-check (and the tests) may do to a recorder: stand-in
// devices, the device callbacks, injected blocks and a direct take writer. Never used by the
// recorder itself.
class AudioRecorderTestAccess
{
public:
    // A device whose facts the check sets. Inputs "One" and "Two", rates 48,000 and 44,100,
    // buffer size 128, 24 bits; opening succeeds and it never runs a callback on its own.
    class Device final : public juce::AudioIODevice
    {
    public:
        Device(const juce::String& deviceName, const juce::String& deviceTypeName, int inputs = 2);

        juce::StringArray getOutputChannelNames() override { return {}; }
        juce::StringArray getInputChannelNames() override;
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0, 44100.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 128 }; }
        int getDefaultBufferSize() override { return 128; }
        juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate,
                          int bufferSize) override;
        void close() override { opened = false; }
        bool isOpen() override { return opened; }
        void start(juce::AudioIODeviceCallback* callback) override;
        void stop() override;
        bool isPlaying() override { return started != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 128; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 24; }
        juce::BigInteger getActiveOutputChannels() const override { return {}; }
        juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        double sampleRate = 48000.0;
        juce::BigInteger activeInputs;

    private:
        int inputChannels;
        bool opened = false;
        juce::AudioIODeviceCallback* started = nullptr;
    };

    // Every manager the recorder makes from now on offers one device type "Test" with one device
    // "Test input" of `inputChannels` inputs at `rate`.
    static void useTestDevices(AudioRecorder& recorder, int inputChannels, double rate = 48000.0);
    // The free space the recorder sees in its take folder from now on.
    static void setAvailableSpace(AudioRecorder& recorder, std::uintmax_t bytes);

    // Opens the take writer as startTake does, for a device of `channels` inputs at `rate`.
    static void openTakeWriter(AudioRecorder& recorder, double rate, int channels);
    // The device thread's capture of one 128-frame block holding `left` and `right`.
    static void injectBlock(AudioRecorder& recorder, float left, float right);
    static void aboutToStart(AudioRecorder& recorder, juce::AudioIODevice* device);
    static void stopped(AudioRecorder& recorder);
    static void error(AudioRecorder& recorder);
    static void error(AudioRecorder& recorder, const juce::String& message);
    // The device's input callback itself: `inputCount` channels of `samples` frames, no outputs.
    static void inputCallback(AudioRecorder& recorder, const float* const* inputs, int inputCount,
                              int samples);

    // Begins a take on `device` as the device's start would: the take's rate is the device's
    // current rate (or `rate` when given), its inputs the device's active inputs and its channel
    // count their number; the take writer opens (which refuses an impossible rate or channel
    // count before any file exists), then the device reports it is about to start.
    static void beginTake(AudioRecorder& recorder, juce::AudioIODevice& device,
                          std::optional<double> rate = std::nullopt);
    // The input callback with one 128-frame block, `left` on channel 0 and `right` on channel 1,
    // on as many input channels as the take has.
    static void deliver(AudioRecorder& recorder, float left, float right);
    // The first interruption the running or last take noted: 0 none, else the recorder's code.
    [[nodiscard]] static int interruption(const AudioRecorder& recorder);
    static void presetFramesWritten(AudioRecorder& recorder, std::uint64_t frames);
    [[nodiscard]] static std::filesystem::path takePath(const AudioRecorder& recorder);

    // Deletes the file it names (if any) when it goes out of scope.
    class PathGuard
    {
    public:
        explicit PathGuard(std::filesystem::path path)
            : path_(std::move(path))
        {
        }
        ~PathGuard();
        PathGuard(const PathGuard&) = delete;
        PathGuard& operator=(const PathGuard&) = delete;

    private:
        std::filesystem::path path_;
    };
};

// Throws std::runtime_error unless the WAV file holds exactly `frames` frames of `channels`
// channels at 48,000 Hz whose samples are `left` and `right` (within 0.000001).
void checkQuickTakePrefix(const std::filesystem::path& path, std::int64_t frames, int channels, float left,
                          float right);

} // namespace quillvane
