/*
 * An in-memory JUCE device type and device. The type lists one output name and no inputs, and
 * creates devices that share the check's FakeAudioDeviceState. A device records its opens, closes
 * and starts in that state and keeps the registered callback there, so a check can call
 * state->callback itself to drive audio. A device must be opened before start registers anything.
 * start, stop and close all go through stopCallback first, and only the device that is
 * state->currentDevice can clear the callback.
 */
#include "engine/device/FakeAudioDevice.h"

#include <utility>

namespace quillvane_test
{
namespace
{

// The type name self-checks compare.
constexpr const char* fakeTypeName = "Windows Audio";

} // namespace

// The type and every device it creates report the same type name.
FakeAudioDeviceType::FakeAudioDeviceType(std::shared_ptr<FakeAudioDeviceState> sharedState)
    : juce::AudioIODeviceType(fakeTypeName)
    , state(std::move(sharedState))
{
}

FakeAudioDeviceType::~FakeAudioDeviceType() = default;

// Nothing to scan, because the device list is fixed.
void FakeAudioDeviceType::scanForDevices() {}

juce::StringArray FakeAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    // Input lists are always empty, so a setup that asks for input channels finds no input here.
    if (wantInputNames)
        return {};
    return juce::StringArray(FakeAudioDevice::deviceName);
}

int FakeAudioDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    // -1 means there is no default input.
    return forInput ? -1 : 0;
}

int FakeAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Any non-null device maps to output index 0, whatever it is.
    return device == nullptr || asInput ? -1 : 0;
}

bool FakeAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    // Any input name, or any output other than deviceName, yields null, which callers treat as
    // unavailable.
    if (inputDeviceName.isNotEmpty() || outputDeviceName != FakeAudioDevice::deviceName)
        return nullptr;
    return new FakeAudioDevice(state);
}

FakeAudioDevice::FakeAudioDevice(std::shared_ptr<FakeAudioDeviceState> sharedState)
    : juce::AudioIODevice(deviceName, fakeTypeName)
    , state(std::move(sharedState))
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // Closing here unregisters this device's callback and clears currentDevice if it points at
    // this device.
    close();
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    return { "Left", "Right" };
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    return {};
}

juce::Array<double> FakeAudioDevice::getAvailableSampleRates()
{
    // 8000 Hz matches the rate a device reports before it is first opened.
    return { 8000.0, 44100.0, 48000.0 };
}

juce::Array<int> FakeAudioDevice::getAvailableBufferSizes()
{
    return { 64, 256 };
}

int FakeAudioDevice::getDefaultBufferSize()
{
    return 64;
}

juce::String FakeAudioDevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputs,
                                   double rate, int bufferSizeSamples)
{
    // Only zero inputs and exactly two outputs are accepted. For example, an output mask with bits
    // 0 and 1 opens, while a mask with one bit returns the error and counts nothing.
    if (inputChannels.countNumberOfSetBits() != 0 || outputs.countNumberOfSetBits() != 2)
        return "The fixture is output-only stereo.";
    sampleRate = rate;
    bufferSize = bufferSizeSamples;
    outputChannels = outputs;
    opened = true;
    ++state->openCount;
    // A later open on another device takes over currentDevice.
    state->currentDevice = this;
    return {};
}

void FakeAudioDevice::stopCallback()
{
    // Stops one device from clearing a callback that another, current device registered.
    if (state->currentDevice != this || state->callback == nullptr)
        return;
    // The callback is cleared before audioDeviceStopped, so isPlaying is already false during that
    // notification and a nested stop does nothing.
    auto* callback = std::exchange(state->callback, nullptr);
    callback->audioDeviceStopped();
}

void FakeAudioDevice::close()
{
    if (!opened)
        return;
    stopCallback();
    opened = false;
    ++state->closeCount;
    if (state->currentDevice == this)
        state->currentDevice = nullptr;
}

bool FakeAudioDevice::isOpen()
{
    return opened;
}

void FakeAudioDevice::start(juce::AudioIODeviceCallback* callback)
{
    // A previous callback gets audioDeviceStopped before the new one gets audioDeviceAboutToStart.
    // On an unopened device the old callback is still stopped, but nothing new is registered.
    stopCallback();
    if (!opened || callback == nullptr)
        return;
    state->callback = callback;
    ++state->startCount;
    callback->audioDeviceAboutToStart(this);
}

void FakeAudioDevice::stop()
{
    stopCallback();
}

bool FakeAudioDevice::isPlaying()
{
    // Playing needs all three: opened, current, and a callback registered.
    return opened && state->currentDevice == this && state->callback != nullptr;
}

juce::String FakeAudioDevice::getLastError()
{
    return {};
}

int FakeAudioDevice::getCurrentBufferSizeSamples()
{
    return bufferSize;
}

double FakeAudioDevice::getCurrentSampleRate()
{
    return sampleRate;
}

int FakeAudioDevice::getCurrentBitDepth()
{
    return 32;
}

juce::BigInteger FakeAudioDevice::getActiveOutputChannels() const
{
    return outputChannels;
}

juce::BigInteger FakeAudioDevice::getActiveInputChannels() const
{
    return {};
}

int FakeAudioDevice::getOutputLatencyInSamples()
{
    return 0;
}

int FakeAudioDevice::getInputLatencyInSamples()
{
    return 0;
}

bool FakeAudioDevice::hasControlPanel() const
{
    return false;
}

bool FakeAudioDevice::showControlPanel()
{
    return false;
}

bool FakeAudioDevice::setAudioPreprocessingEnabled(bool)
{
    return false;
}

} // namespace quillvane_test
