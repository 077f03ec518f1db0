/*
 * Turns saved audio settings into a device setup for the JUCE AudioDeviceManager, opens it, and
 * rebuilds a song from the schedule the engine is playing. buildOutputDeviceSetup searches every
 * device type for the named or default output. buildDeviceSetup takes that result and adds a
 * checked input device and its channels. openDeviceForLoad hands the combined setup to initialise.
 * Before returning, both builders switch the manager's current type through selectDeviceType,
 * because the manager only opens names of its current type. Failures are thrown as exceptions
 * whose text is worded for the user.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quillvane
{
namespace
{

// True when the type lists any output or input device name. The lists are those of the type's last
// scan.
bool hasDevices(juce::AudioIODeviceType& type)
{
    return !type.getDeviceNames(false).isEmpty() || !type.getDeviceNames(true).isEmpty();
}

// The manager opens names of its current type only. Choosing a type makes it open that type's
// default device, so the type is changed only when the manager would not pick it by itself (it
// keeps a current type with devices, else takes the first type that has some).
void selectDeviceType(juce::AudioDeviceManager& manager, juce::AudioIODeviceType& wanted)
{
    juce::AudioIODeviceType* picked = nullptr;
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == manager.getCurrentAudioDeviceType() && hasDevices(*type))
            picked = type;
    if (picked == nullptr)
        for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
            if (picked == nullptr && hasDevices(*type))
                picked = type;
    // The comparison is by address, so `wanted` must be one of the objects from
    // getAvailableDeviceTypes(). If the manager would pick the wanted type anyway, it is left
    // untouched.
    if (picked != &wanted)
        manager.setCurrentAudioDeviceType(wanted.getTypeName(), false);
}

} // namespace

// Endpoints come from an optional provider. With no provider installed, an empty list still passes
// through finishInputEndpointList.
std::vector<AudioInputEndpoint> ArrangementEngine::Impl::listInputEndpoints() const
{
    return finishInputEndpointList(inputEndpointProvider ? inputEndpointProvider()
                                                         : std::vector<AudioInputEndpoint> {});
}

juce::AudioDeviceManager::AudioDeviceSetup
ArrangementEngine::Impl::buildOutputDeviceSetup(juce::AudioDeviceManager& manager,
                                                const AudioDeviceSettings& settings, bool useRateAndBuffer)
{
    // Zero here means "use the device's current value" below. With useRateAndBuffer false, saved
    // values such as 48000 Hz and 256 samples are ignored, and the device's current rate and
    // buffer are taken.
    const double wantedRate = useRateAndBuffer ? settings.sampleRate : 0.0;
    const int wantedBuffer = useRateAndBuffer ? settings.bufferSize : 0;
    // The first type, in the manager's order, that lists the wanted output and can create it wins.
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
    {
        // Scanning first makes the name list reflect the hardware present now.
        type->scanForDevices();
        const juce::StringArray names = type->getDeviceNames(false);
        // An empty saved name means the type's default output. A saved name this type does not
        // list gives -1, and the type is skipped.
        const int index = settings.outputDeviceName.empty()
                              ? type->getDefaultDeviceIndex(false)
                              : names.indexOf(juce::String(settings.outputDeviceName));
        if (index < 0 || index >= names.size())
            continue;
        // The device is created only to read its current rate and buffer size. The unique_ptr
        // deletes it when the iteration ends or the function returns.
        const std::unique_ptr<juce::AudioIODevice> device { type->createDevice(names[index], {}) };
        if (device == nullptr)
            continue;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = names[index];
        // Only the output is chosen here; buildDeviceSetup decides the input.
        setup.inputDeviceName = {};
        setup.sampleRate = wantedRate != 0.0 ? wantedRate : device->getCurrentSampleRate();
        setup.bufferSize = wantedBuffer != 0 ? wantedBuffer : device->getCurrentBufferSizeSamples();
        // A current buffer size below 1, such as 0, is replaced by the device's default size.
        if (setup.bufferSize < 1)
            setup.bufferSize = device->getDefaultBufferSize();
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;
        // The type is switched only after a usable device is confirmed, so a failed search leaves
        // the manager's type as it was.
        selectDeviceType(manager, *type);
        return setup;
    }
    // The message depends on whether a specific output name was saved.
    throw std::runtime_error(settings.outputDeviceName.empty()
                                 ? "No stereo output device is available."
                                 : "The selected audio output is not connected.");
}

juce::AudioDeviceManager::AudioDeviceSetup
ArrangementEngine::Impl::buildDeviceSetup(juce::AudioDeviceManager& manager,
                                          const AudioDeviceSettings& settings, bool useRateAndBuffer)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup =
        buildOutputDeviceSetup(manager, settings, useRateAndBuffer);
    // All input defaults are cleared, so an empty channel list returns a setup with no input at
    // all.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputDeviceName = {};
    if (settings.inputChannels.empty())
        return setup;
    // Channels are validated before any endpoint lookup or device scan.
    validateInputChannels(settings.inputChannels);

    std::string inputName = settings.inputDeviceName;
    // A saved endpoint id overrides the saved device name. The name is taken from the current
    // endpoint list, so the device is found by its identity rather than by its old name.
    if (!settings.inputEndpointId.empty())
    {
        const std::vector<AudioInputEndpoint> endpoints = listInputEndpoints();
        const auto found = std::find_if(endpoints.begin(), endpoints.end(),
                                        [&](const AudioInputEndpoint& endpoint)
                                        { return endpoint.id == settings.inputEndpointId; });
        if (found == endpoints.end())
            throw std::invalid_argument(
                "The selected audio input is not connected. Its saved device identity was not found.");
        inputName = found->name;
    }
    if (inputName.empty())
        throw std::invalid_argument("Choose an audio input device before enabling input channels.");

    // The last entry is treated as the highest channel. With channels {0, 3}, the device must
    // report at least 4 input channel names.
    const int highest = settings.inputChannels.back();
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
    {
        // Inputs are opened only through the type named inputDeviceTypeName. That type must list
        // the output too, because one device object serves both.
        if (type->getTypeName().toStdString() != inputDeviceTypeName)
            continue;
        type->scanForDevices();
        if (!type->getDeviceNames(true).contains(juce::String(inputName)) ||
            !type->getDeviceNames(false).contains(setup.outputDeviceName))
            continue;
        const std::unique_ptr<juce::AudioIODevice> probe { type->createDevice(setup.outputDeviceName,
                                                                              juce::String(inputName)) };
        // A type that lists both names but cannot create the pair, or has too few input channels,
        // fails at once instead of trying further types.
        if (probe == nullptr || highest >= probe->getInputChannelNames().size())
            throw std::invalid_argument("The selected physical audio input is unavailable.");
        selectDeviceType(manager, *type);
        setup.inputDeviceName = juce::String(inputName);
        // Each channel number becomes a set bit: {0, 3} sets bits 0 and 3.
        for (const std::int32_t channel : settings.inputChannels)
            setup.inputChannels.setBit(channel);
        return setup;
    }
    // Reached when no type of the required name lists both the input and the output.
    throw std::invalid_argument("The selected audio input is not connected.");
}

void ArrangementEngine::Impl::openDeviceForLoad()
{
    const juce::AudioDeviceManager::AudioDeviceSetup setup =
        buildDeviceSetup(deviceManager, retainedSettings, deviceChosen);
    const int inputsNeeded =
        retainedSettings.inputChannels.empty() ? 0 : retainedSettings.inputChannels.back() + 1;
    // With selectDefaultDeviceOnFailure set to false, initialise does not fall back to another
    // device. A non-empty return string means the open failed.
    const juce::String error = deviceManager.initialise(inputsNeeded, 2, nullptr, false, {}, &setup);
    if (error.isNotEmpty())
        throw std::runtime_error(error.toStdString());
}

Song ArrangementEngine::Impl::songFromCurrentSchedule() const
{
    std::shared_ptr<const ScheduleData> schedule;
    {
        // Only the shared pointer is copied under the lock. The schedule is const, so the song is
        // built outside the lock.
        const std::lock_guard lock(engineMutex);
        schedule = currentSchedule;
    }
    // songCopy supplies every field except tracks, which are rebuilt from the schedule's track
    // records.
    Song song = schedule->songCopy;
    song.tracks.clear();
    // Only the song's own tracks come back; bus, return, kit-mix and master records are routing
    // nodes the load makes again.
    const std::size_t count = std::min<std::size_t>(schedule->songTrackCount, schedule->tracks.size());
    for (std::size_t index = 0; index < count; ++index)
        song.tracks.push_back(schedule->tracks[index].track);
    return song;
}

} // namespace quillvane
