/*
 * Lists ALSA capture devices as input endpoints through a JUCE ALSA device type. One endpoint is
 * built per input name, with the id "alsa:" + name and channel names from a device that is created
 * but never opened. The default device is moved to the front, and enumerateAudioInputEndpoints
 * passes the list through finishInputEndpointList.
 */
#include "engine/device/AudioDeviceSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace quillvane
{

std::vector<AudioInputEndpoint> listAlsaInputEndpoints()
{
    std::unique_ptr<juce::AudioIODeviceType> type(juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    // Without an ALSA device type the list is empty.
    if (type == nullptr)
        return {};
    type->scanForDevices();
    const juce::StringArray names = type->getDeviceNames(true);
    const int defaultIndex = type->getDefaultDeviceIndex(true);

    std::vector<AudioInputEndpoint> listed;
    for (int index = 0; index < names.size(); ++index)
    {
        AudioInputEndpoint endpoint;
        endpoint.name = names[index].toStdString();
        // An empty name leaves the id empty, so finishInputEndpointList later drops that endpoint.
        if (!endpoint.name.empty())
            endpoint.id = "alsa:" + endpoint.name;
        // The channel count is read from a device made for the input alone, never opened.
        if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice({}, names[index]) })
            endpoint.channelNames = inputChannelNames(device->getInputChannelNames().size());
        // The default is inserted at the front as it is met; a default index matching no entry
        // moves nothing.
        if (index == defaultIndex)
            listed.insert(listed.begin(), std::move(endpoint));
        else
            listed.push_back(std::move(endpoint));
    }
    return listed;
}

std::vector<AudioInputEndpoint> enumerateAudioInputEndpoints()
{
    return finishInputEndpointList(listAlsaInputEndpoints());
}

} // namespace quillvane
