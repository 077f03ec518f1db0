#pragma once

#include "engine/take/AudioRecorder.h"
#include "engine/take/QuickTakeWriter.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace quillvane
{

// The recorder's state. The device thread and the message thread share only the atomics and
// the writer's lock-free queue; the callback is removed from the device manager (which waits
// for a running callback) before the writer goes.
struct AudioRecorder::Impl final : juce::AudioIODeviceCallback
{
    Impl();
    ~Impl() override;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int samples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    // Device thread, after the outputs are cleared: queue one block or note the fault.
    void captureBlock(const float* const* inputs, int inputCount, int samples) noexcept;
    void setStatus(int code) noexcept;
    void openTakeWriter();
    void stopDevice();
    void deleteTakeFile();

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    AudioRecorderInput input;
    juce::TimeSliceThread writerThread { "Quillvane recording" };
    std::unique_ptr<QuickTakeWriter> writer;
    std::filesystem::path takePath;
    std::atomic<std::uint64_t> framesWritten { 0 };
    std::atomic<bool> overflowed { false };
    std::atomic<bool> writeFailed { false };
    std::atomic<int> status { 0 };
    std::atomic<bool> capturing { false };
    std::atomic<bool> startSeen { false };
    juce::BigInteger activeInputs;
    double sampleRate = 44100.0;
    double takeStartTime = 0.0;
    int channelCount = 0;
    bool recording = false;

    // Seams for tests: device types added to each new manager, and the free-space query.
    std::function<void(juce::AudioDeviceManager&)> prepareManager;
    std::function<std::uintmax_t(const std::filesystem::path&)> availableSpace;
};

} // namespace quillvane
