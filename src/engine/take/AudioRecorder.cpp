/*
 * Records one audio take from a chosen or default input device into a new 24-bit WAV file in the
 * private media folder. startTake opens a device manager, checks that the device delivers the
 * requested channels, opens the writer and then registers Impl as the audio callback. The callback
 * clears the outputs and passes each input block to a threaded writer while counting frames.
 * Device stops, errors, restarts and format changes record a status code while capturing, and
 * overflow and write failure set flags of their own. finishTake stops the device and turns these
 * into an error or the file's path, while cancelTake and the destructor delete the file.
 */
#include "engine/take/AudioRecorderImpl.h"

#include "engine/take/RecordingStream.h"
#include "platform/FileDescriptors.h"
#include "project/media/MediaFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::uintmax_t spaceReserveBytes = 16777216; // beyond two hours of 24-bit audio
constexpr std::size_t streamBufferBytes = 32768;

// State errors throw runtime_error through this; bad arguments to setInput throw invalid_argument
// instead.
[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Impl keeps this as a replaceable function in availableSpace; the throwing overload of space
// reports a failure as an exception.
std::uintmax_t queryAvailableSpace(const std::filesystem::path& folder)
{
    return std::filesystem::space(folder).available;
}

} // namespace

AudioRecorder::Impl::Impl()
    : availableSpace(queryAvailableSpace)
{
}

// An unfinished take's file is removed here; finishTake empties takePath first, so a returned or
// retained file survives.
AudioRecorder::Impl::~Impl()
{
    stopDevice();
    deleteTakeFile();
}

// Only the first nonzero code sticks, because the exchange succeeds only from 0. Codes: 1 stopped,
// 2 error, 3 restarted, 4 changed, 5 incomplete block. Calls while not capturing are ignored,
// which keeps stopDevice's own close from counting as a fault.
void AudioRecorder::Impl::setStatus(int code) noexcept
{
    if (!capturing.load())
        return;
    int expected = 0;
    status.compare_exchange_strong(expected, code);
}

void AudioRecorder::Impl::audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount,
                                                           float* const* outputs, int outputCount,
                                                           int samples,
                                                           const juce::AudioIODeviceCallbackContext&)
{
    // No output channels are requested, but any buffers the device hands over are zeroed so they
    // play silence.
    for (int c = 0; c < outputCount; ++c)
        if (outputs != nullptr && outputs[c] != nullptr && samples > 0)
            juce::FloatVectorOperations::clear(outputs[c], samples);
    captureBlock(inputs, inputCount, samples);
}

void AudioRecorder::Impl::captureBlock(const float* const* inputs, int inputCount, int samples) noexcept
{
    // Once any fault is recorded, nothing more is written, so the file ends at the last good
    // block.
    if (!capturing.load() || status.load() != 0 || writer == nullptr || overflowed.load() ||
        writeFailed.load() || samples == 0)
        return;
    // A block is complete only if it has exactly channelCount non-null channels. A negative sample
    // count also fails here and sets status 5.
    bool complete = samples > 0 && inputs != nullptr && inputCount == channelCount;
    for (int c = 0; complete && c < inputCount; ++c)
        complete = inputs[c] != nullptr;
    if (!complete)
    {
        setStatus(5);
        return;
    }
    // Two hours of frames: at 48 kHz the cap is 345,600,000. A block that would cross it is not
    // written in part; it sets overflowed, as does a writer that refuses the block.
    const auto cap = static_cast<std::uint64_t>(sampleRate * 7200.0);
    const std::uint64_t written = framesWritten.load();
    if (written + static_cast<std::uint64_t>(samples) <= cap && writer->write(inputs, samples))
        framesWritten.store(written + static_cast<std::uint64_t>(samples));
    else
        overflowed.store(true);
}

void AudioRecorder::Impl::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (!capturing.load())
        return;
    // A different rate or channel set means the device changed (4). With the same settings, the
    // first start only sets startSeen, and any later start means the device restarted mid-take
    // (3).
    const bool changed = device == nullptr || !std::isfinite(device->getCurrentSampleRate()) ||
                         device->getCurrentSampleRate() != sampleRate ||
                         device->getActiveInputChannels() != activeInputs;
    if (changed)
        setStatus(4);
    else if (startSeen.exchange(true))
        setStatus(3);
}

void AudioRecorder::Impl::audioDeviceStopped()
{
    setStatus(1);
}

void AudioRecorder::Impl::audioDeviceError(const juce::String&)
{
    setStatus(2);
}

void AudioRecorder::Impl::deleteTakeFile()
{
    if (takePath.empty())
        return;
    // Removal errors are ignored. Clearing the path makes a second call do nothing.
    std::error_code ignored;
    std::filesystem::remove(takePath, ignored);
    takePath.clear();
}

void AudioRecorder::Impl::stopDevice()
{
    capturing.store(false); // the device's own stop is no fault of the take
    if (deviceManager != nullptr)
    {
        deviceManager->removeAudioCallback(this);
        deviceManager->closeAudioDevice();
        deviceManager.reset();
    }
    recording = false;
    writer.reset(); // writes out what is queued and completes the WAV file
    // Stopped only after the writer is reset, so the queued audio drains first; the call waits up
    // to ten seconds.
    writerThread.stopThread(10000);
}

void AudioRecorder::Impl::openTakeWriter()
{
    // sampleRate and channelCount come from the device that startTake opened.
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0 ||
        (channelCount != 1 && channelCount != 2))
        fail("Choose a mono or stereo input running at 8–192 kHz.");
    const std::filesystem::path folder = privateMediaDirectory();
    if (folder.empty())
        fail("Cannot create the recording file.");
    // Room for the two-hour cap, checked before any file exists.
    const std::uintmax_t needed =
        spaceReserveBytes + static_cast<std::uintmax_t>(channelCount) *
                                static_cast<std::uintmax_t>(std::floor(sampleRate)) * 7200U * 3U;
    if (availableSpace(folder) < needed)
        fail("Not enough free disk space to record an audio take of up to two hours.");

    int descriptor = -1;
    // Tries up to 100 random names and retries only when the name already exists. Exclusive
    // creation with noFollow never reuses an existing file or follows a link, and 0600 limits
    // access to the owner.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        const std::filesystem::path candidate =
            folder / ("Quillvane-take-" + juce::Uuid().toString().toStdString() + ".wav");
        descriptor =
            platform::openRegularFile(candidate,
                                      platform::OpenFlag::writeOnly | platform::OpenFlag::create |
                                          platform::OpenFlag::exclusive | platform::OpenFlag::noFollow,
                                      0600);
        if (descriptor >= 0)
            takePath = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        fail("Cannot create the recording file.");
    // Cleared before the stream gets a reference to it; finishTake reads the flag after the device
    // stops.
    writeFailed.store(false);
    auto stream = std::make_unique<desktop::RecordingStream>(
        std::make_unique<DescriptorOutputStream>(descriptor, streamBufferBytes), writeFailed);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(channelCount), 24, {}, 0));
    if (wavWriter == nullptr)
        fail("Cannot create the recording writer.");
    (void)stream.release(); // the WAV writer owns the stream now

    // The thread must run before the writer that queues work onto it is built.
    writerThread.startThread();
    if (!writerThread.isThreadRunning())
        fail("Cannot start the audio recording writer.");
    writer = std::make_unique<QuickTakeWriter>(std::move(wavWriter), writerThread, channelCount);

    // Counters and flags are reset before capturing is set, which comes last, so the audio thread
    // starts from a clean state.
    framesWritten.store(0);
    overflowed.store(false);
    status.store(0);
    startSeen.store(false);
    // Seconds on the high-resolution millisecond counter.
    takeStartTime = juce::Time::getMillisecondCounterHiRes() * 0.001;
    recording = true;
    capturing.store(true);
}

AudioRecorder::AudioRecorder()
    : impl_(std::make_unique<Impl>())
{
}

AudioRecorder::~AudioRecorder() = default;

bool AudioRecorder::isRecording() const noexcept
{
    return impl_->recording;
}

AudioRecorderInput AudioRecorder::input() const
{
    return impl_->input;
}

void AudioRecorder::setInput(const AudioRecorderInput& input)
{
    if (impl_->recording)
        fail("Finish the audio take before changing its input.");
    if (input.channels != 1 && input.channels != 2)
        throw std::invalid_argument("Choose mono or stereo audio recording.");
    // Empty type and empty name together select the system default input; only one empty is
    // rejected.
    if (input.deviceType.empty() != input.deviceName.empty())
        throw std::invalid_argument("Choose a complete input device or the system default input.");
    impl_->input = input;
}

std::vector<std::pair<std::string, std::string>> AudioRecorder::availableInputs() const
{
    // A throwaway manager, prepared through the same hook as startTake's, lists input device names
    // for each driver type.
    juce::AudioDeviceManager manager;
    if (impl_->prepareManager)
        impl_->prepareManager(manager);
    std::vector<std::pair<std::string, std::string>> inputs;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames(true))
            inputs.emplace_back(type->getTypeName().toStdString(), name.toStdString());
    }
    return inputs;
}

void AudioRecorder::startTake(double countInSeconds)
{
    Impl& impl = *impl_;
    if (impl.recording)
        fail("An audio take is already recording.");
    // Only a count-in of zero is accepted.
    if (countInSeconds != 0.0)
        throw std::invalid_argument("Start audio recording without a count-in.");
    // Any previous device and leftover take file are cleared before a new manager is built.
    impl.stopDevice();
    impl.deleteTakeFile();
    impl.deviceManager = std::make_unique<juce::AudioDeviceManager>();
    juce::AudioDeviceManager& manager = *impl.deviceManager;
    if (impl.prepareManager)
        impl.prepareManager(manager);
    const AudioRecorderInput& input = impl.input;
    const auto stopAndFail = [&](const std::string& message)
    {
        impl.stopDevice();
        throw std::runtime_error(message);
    };
    juce::String error;
    if (!input.deviceName.empty())
    {
        juce::AudioIODeviceType* type = nullptr;
        for (auto* candidate : manager.getAvailableDeviceTypes())
            if (candidate->getTypeName().toStdString() == input.deviceType)
                type = candidate;
        if (type == nullptr)
            stopAndFail("The selected audio input driver is unavailable. Choose another input.");
        type->scanForDevices();
        if (!type->getDeviceNames(true).contains(juce::String(input.deviceName)))
            stopAndFail("The selected audio input is disconnected. Reconnect it or choose another input.");
        juce::XmlElement setup("DEVICESETUP");
        setup.setAttribute("deviceType", juce::String(input.deviceType));
        setup.setAttribute("audioInputDeviceName", juce::String(input.deviceName));
        // Channel bitmasks: "11" enables the first two inputs, "1" the first.
        setup.setAttribute("audioDeviceInChans", input.channels == 2 ? "11" : "1");
        setup.setAttribute("audioDeviceOutChans", "0");
        error = manager.initialise(input.channels, 0, &setup, false);
    }
    else
    {
        error = manager.initialiseWithDefaultDevices(input.channels, 0);
    }
    if (error.isNotEmpty())
        stopAndFail(error.toStdString());
    juce::AudioIODevice* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        stopAndFail(
            "No audio input device is available. Check the system's audio input settings and permissions.");
    impl.sampleRate = device->getCurrentSampleRate();
    impl.activeInputs = device->getActiveInputChannels();
    // The recorded channel count is taken from the device's active inputs, so a device that opens
    // with fewer channels than asked is refused.
    impl.channelCount = impl.activeInputs.countNumberOfSetBits();
    if (impl.channelCount != input.channels)
        stopAndFail(
            "This input does not provide the requested channels. Choose mono or another input device.");
    // If opening the writer or adding the callback throws, the device is closed before the
    // exception is rethrown.
    try
    {
        impl.openTakeWriter();
        manager.addAudioCallback(&impl);
    }
    catch (...)
    {
        impl.stopDevice();
        throw;
    }
}

std::filesystem::path AudioRecorder::finishTake()
{
    Impl& impl = *impl_;
    if (!impl.recording)
        fail("No audio take is recording.");
    impl.stopDevice();
    // Checks run in order: write failure, overflow, device status, then no audio at all. When a
    // check fails and takePath is still set, the file stays until the next startTake, cancelTake
    // or the destructor deletes it.
    if (impl.writeFailed.load())
        fail(
            "The recording could not be written completely. Check disk space and permissions; the incomplete "
            "take was not added.");
    if (impl.overflowed.load())
        fail("The recording exceeded disk throughput or two hours. The incomplete take was not added.");
    if (impl.status.load() != 0)
    {
        std::string message = "The audio input stopped, reported an error or changed during recording. The "
                              "interrupted take was not "
                              "added.";
        // When some audio was written, the partial file is kept. Its path goes into the message
        // and takePath is cleared so nothing deletes it.
        if (impl.framesWritten.load() > 0 && !impl.takePath.empty())
        {
            message += " The recorded portion is retained at: " + impl.takePath.string() +
                       " Import it and check its timing manually, or reconnect the input and record again.";
            impl.takePath.clear();
        }
        throw std::runtime_error(message);
    }
    if (impl.framesWritten.load() > 0)
        return std::exchange(impl.takePath, {});
    fail("The input device did not deliver any audio. Check the selected input and microphone permissions.");
}

void AudioRecorder::cancelTake()
{
    impl_->stopDevice();
    impl_->deleteTakeFile();
}

double AudioRecorder::recordedSeconds() const noexcept
{
    // Frames written divided by the rate of the current or last take's device.
    return static_cast<double>(impl_->framesWritten.load()) / impl_->sampleRate;
}

double AudioRecorder::takeStartTime() const noexcept
{
    return impl_->takeStartTime;
}

} // namespace quillvane
