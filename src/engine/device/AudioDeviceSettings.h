#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{

// The audio device an engine plays on, as the audio settings dialog edits it and the engine
// retains it between loads.
struct AudioDeviceSettings
{
    std::string outputDeviceName; // empty: the default output of the first type that has one
    double sampleRate = 0.0;      // 0: the device's own rate
    std::int32_t bufferSize = 0;  // samples
    std::string inputDeviceName;  // empty when no input channel is enabled
    std::string inputEndpointId;  // identifies the input when present; the name is then for display
    std::vector<std::int32_t> inputChannels; // ascending physical indices

    bool operator==(const AudioDeviceSettings&) const = default;
};

// One output device as the settings dialog offers it.
struct AudioOutputEndpoint
{
    std::string deviceName;
    std::vector<double> sampleRates;       // 8,000 to 192,000 Hz only
    std::vector<std::int32_t> bufferSizes; // 32 to 8,192 only

    bool operator==(const AudioOutputEndpoint&) const = default;
};

// One audio input device as the track input menus and the settings dialog offer it.
struct AudioInputEndpoint
{
    std::string name; // unique within its list
    std::string id;
    std::vector<std::string> channelNames; // "Input 1" ... "Input N"
    std::vector<double> sampleRates;       // empty: not used for validation
    std::vector<std::int32_t> bufferSizes; // likewise

    bool operator==(const AudioInputEndpoint&) const = default;
};

// Lists the input endpoints of the system, default first (before renaming and filtering).
using AudioInputEndpointProvider = std::function<std::vector<AudioInputEndpoint>()>;

inline constexpr std::int32_t maxPhysicalInputs = 128;

// Throws std::invalid_argument "At most 128 physical audio inputs can be enabled." for more than
// 128 entries, then "Audio input channels must be unique, ascending physical indices from 0 to
// 127." for an entry outside 0-127 or not above the one before it.
void validateInputChannels(const std::vector<std::int32_t>& channels);

// Throws std::invalid_argument "Choose a valid audio sample rate and a buffer of 32–8192
// samples." unless the rate is 0 or 8,000-192,000 Hz and the buffer 32-8,192 samples.
void validateRateAndBuffer(double sampleRate, std::int32_t bufferSize);

// Makes equal names unique ("Mic", "Mic (2)", ...) and then drops the endpoints without an id.
[[nodiscard]] std::vector<AudioInputEndpoint>
finishInputEndpointList(std::vector<AudioInputEndpoint> endpoints);

// "Input 1" ... "Input N" for 1-128 channels; none otherwise.
[[nodiscard]] std::vector<std::string> inputChannelNames(std::int32_t count);

// The system's audio inputs through ALSA as listed: default first, ids "alsa:" + the device's
// name, channel names from the device; not yet finished.
[[nodiscard]] std::vector<AudioInputEndpoint> listAlsaInputEndpoints();

// The ALSA list, finished as above.
[[nodiscard]] std::vector<AudioInputEndpoint> enumerateAudioInputEndpoints();

} // namespace quillvane
