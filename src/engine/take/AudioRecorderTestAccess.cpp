/*
 * Gives the quick-recorder self-check and tests direct reach into an AudioRecorder's private
 * state. A device type whose only device is the Device class here replaces the recorder's device
 * choice, and hooks replace the free-space query. Wrappers call the Impl's writer opening, block
 * capture and device callbacks directly. beginTake opens the writer before it announces the
 * device, and deliver and injectBlock push 128-frame blocks of constant samples.
 * checkQuickTakePrefix reads the written WAV back and compares every sample against the values
 * that were pushed.
 */
#include "engine/take/AudioRecorderTestAccess.h"

#include "engine/take/AudioRecorderImpl.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Offers one input named "Test input" and no outputs; each device it creates carries the channel
// count and rate given to this type.
class TestDeviceType final : public juce::AudioIODeviceType
{
public:
    TestDeviceType(int inputChannels, double rate)
        : juce::AudioIODeviceType("Test")
        , inputs(inputChannels)
        , sampleRate(rate)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray { "Test input" } : juce::StringArray {};
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        // Any non-null device counts as the first input, and nothing is an output, which matches
        // the empty output name list.
        return device != nullptr && asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String& inputName) override
    {
        // An empty name asks for the default device, so only a name other than the one offered is
        // refused, with a null device.
        if (inputName.isNotEmpty() && inputName != "Test input")
            return nullptr;
        // The caller owns the new device; its rate starts at this type's rate rather than the
        // Device default of 48,000.
        auto* device = new AudioRecorderTestAccess::Device("Test input", "Test", inputs);
        device->sampleRate = sampleRate;
        return device;
    }

private:
    int inputs;
    double sampleRate;
};

} // namespace

AudioRecorderTestAccess::Device::Device(const juce::String& deviceName, const juce::String& deviceTypeName,
                                        int inputs)
    : juce::AudioIODevice(deviceName, deviceTypeName)
    , inputChannels(inputs)
{
}

juce::StringArray AudioRecorderTestAccess::Device::getInputChannelNames()
{
    juce::StringArray names { "One", "Two" };
    // Cuts the two fixed names down to the device's input count: with 1 input, removeRange(1, 2)
    // leaves just "One".
    names.removeRange(inputChannels, names.size());
    return names;
}

juce::String AudioRecorderTestAccess::Device::open(const juce::BigInteger& inputs, const juce::BigInteger&,
                                                   double rate, int)
{
    activeInputs = inputs;
    // Clears every requested bit at or above the input count: bits 0 and 1 on a one-input device
    // give setRange(1, 1, false), leaving bit 0. With no bits set, the highest bit is -1, and max
    // keeps the range length at 0.
    activeInputs.setRange(inputChannels, std::max(0, activeInputs.getHighestBit() + 1 - inputChannels),
                          false);
    // A zero or negative rate keeps the current rate.
    if (rate > 0.0)
        sampleRate = rate;
    opened = true;
    return {};
}

void AudioRecorderTestAccess::Device::start(juce::AudioIODeviceCallback* callback)
{
    // Only records the callback, so that isPlaying and stop work; no audio thread runs, and blocks
    // arrive only through the wrappers below.
    started = callback;
    if (callback != nullptr)
        callback->audioDeviceAboutToStart(this);
}

void AudioRecorderTestAccess::Device::stop()
{
    // exchange clears the callback before reporting, so a second stop reports nothing.
    if (auto* callback = std::exchange(started, nullptr))
        callback->audioDeviceStopped();
}

void AudioRecorderTestAccess::useTestDevices(AudioRecorder& recorder, int inputChannels, double rate)
{
    // The arguments are captured by value because the function outlives this call and runs for
    // each manager the recorder makes later.
    recorder.impl_->prepareManager = [inputChannels, rate](juce::AudioDeviceManager& manager)
    { manager.addAudioDeviceType(std::make_unique<TestDeviceType>(inputChannels, rate)); };
}

void AudioRecorderTestAccess::setAvailableSpace(AudioRecorder& recorder, std::uintmax_t bytes)
{
    recorder.impl_->availableSpace = [bytes](const std::filesystem::path&) { return bytes; };
}

void AudioRecorderTestAccess::openTakeWriter(AudioRecorder& recorder, double rate, int channels)
{
    AudioRecorder::Impl& impl = *recorder.impl_;
    // Fills the fields that beginTake takes from a device, using a mask of the first `channels`
    // bits (2 gives bits 0 and 1), then opens the writer with no device at all.
    impl.sampleRate = rate;
    impl.channelCount = channels;
    impl.activeInputs = 0;
    impl.activeInputs.setRange(0, channels, true);
    impl.openTakeWriter();
}

void AudioRecorderTestAccess::injectBlock(AudioRecorder& recorder, float left, float right)
{
    std::array<float, 128> first {};
    std::array<float, 128> second {};
    first.fill(left);
    second.fill(right);
    // Two buffers are always built, but captureBlock is given the take's channel count, so a mono
    // take is passed only the first.
    const std::array<const float*, 2> channels { first.data(), second.data() };
    recorder.impl_->captureBlock(channels.data(), recorder.impl_->channelCount, 128);
}

void AudioRecorderTestAccess::aboutToStart(AudioRecorder& recorder, juce::AudioIODevice* device)
{
    recorder.impl_->audioDeviceAboutToStart(device);
}

void AudioRecorderTestAccess::stopped(AudioRecorder& recorder)
{
    recorder.impl_->audioDeviceStopped();
}

void AudioRecorderTestAccess::error(AudioRecorder& recorder)
{
    recorder.impl_->audioDeviceError("test");
}

void AudioRecorderTestAccess::error(AudioRecorder& recorder, const juce::String& message)
{
    recorder.impl_->audioDeviceError(message);
}

void AudioRecorderTestAccess::inputCallback(AudioRecorder& recorder, const float* const* inputs,
                                            int inputCount, int samples)
{
    recorder.impl_->audioDeviceIOCallbackWithContext(inputs, inputCount, nullptr, 0, samples, {});
}

void AudioRecorderTestAccess::beginTake(AudioRecorder& recorder, juce::AudioIODevice& device,
                                        std::optional<double> rate)
{
    AudioRecorder::Impl& impl = *recorder.impl_;
    // An explicit rate overrides the device's rate. The channel count is the number of active
    // input bits: bits 0 and 1 give 2.
    impl.sampleRate = rate.value_or(device.getCurrentSampleRate());
    impl.activeInputs = device.getActiveInputChannels();
    impl.channelCount = impl.activeInputs.countNumberOfSetBits();
    impl.openTakeWriter();
    // Reached only when openTakeWriter returns rather than throws, so a refused writer leaves the
    // device unannounced.
    impl.audioDeviceAboutToStart(&device);
}

void AudioRecorderTestAccess::deliver(AudioRecorder& recorder, float left, float right)
{
    std::array<float, 128> first {};
    std::array<float, 128> second {};
    first.fill(left);
    second.fill(right);
    const std::array<const float*, 2> channels { first.data(), second.data() };
    // Unlike injectBlock, this goes through the whole device callback, with null outputs, and caps
    // the channel count at the two buffers built here.
    inputCallback(recorder, channels.data(), std::min(recorder.impl_->channelCount, 2), 128);
}

int AudioRecorderTestAccess::interruption(const AudioRecorder& recorder)
{
    return recorder.impl_->status.load();
}

void AudioRecorderTestAccess::presetFramesWritten(AudioRecorder& recorder, std::uint64_t frames)
{
    // Overwrites the shared frame counter directly, without any audio being written.
    recorder.impl_->framesWritten.store(frames);
}

std::filesystem::path AudioRecorderTestAccess::takePath(const AudioRecorder& recorder)
{
    return recorder.impl_->takePath;
}

AudioRecorderTestAccess::PathGuard::~PathGuard()
{
    if (!path_.empty())
    {
        std::error_code ignored;
        // The error_code overload swallows a failed removal, so the destructor does not throw.
        std::filesystem::remove(path_, ignored);
    }
}

void checkQuickTakePrefix(const std::filesystem::path& path, std::int64_t frames, int channels, float left,
                          float right)
{
    juce::WavAudioFormat wav;
    auto input = std::make_unique<juce::FileInputStream>(juce::File(juce::String::fromUTF8(path.c_str())));
    // A file that cannot be opened gets the same message as a bad header or wrong format.
    if (input->failedToOpen())
        throw std::runtime_error("Quick recording lost its valid prefix or finalized WAV metadata.");
    // The reader takes over the stream, and passing true lets it delete the stream when the header
    // cannot be parsed.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(input.release(), true));
    // Length, rate and channel count must all match exactly, and the rate is fixed at 48,000, the
    // Device default.
    if (reader == nullptr || reader->lengthInSamples != frames || reader->sampleRate != 48000.0 ||
        static_cast<int>(reader->numChannels) != channels)
        throw std::runtime_error("Quick recording lost its valid prefix or finalized WAV metadata.");
    juce::AudioBuffer<float> samples(channels, static_cast<int>(frames));
    // The right channel is requested only for stereo, so a mono file fills channel 0 alone.
    if (!reader->read(&samples, 0, static_cast<int>(frames), 0, true, channels > 1))
        throw std::runtime_error("Could not read the quick recording prefix.");
    for (int c = 0; c < channels; ++c)
    {
        const float expected = c == 0 ? left : right;
        for (int i = 0; i < static_cast<int>(frames); ++i)
            if (std::fabs(samples.getSample(c, i) - expected) >= 0.000001f)
                throw std::runtime_error("Quick recording changed the retained samples.");
    }
}

} // namespace quillvane
