/*
 * Shared checks and list helpers for audio device settings. The two validators throw
 * std::invalid_argument on out-of-range input. finishInputEndpointList makes names unique and then
 * drops entries without an id, and inputChannelNames builds display names.
 */
#include "engine/device/AudioDeviceSettings.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace quillvane
{

void validateInputChannels(const std::vector<std::int32_t>& channels)
{
    if (channels.size() > static_cast<std::size_t>(maxPhysicalInputs))
        throw std::invalid_argument("At most 128 physical audio inputs can be enabled.");
    // Starting at -1 admits channel 0 first. The ≤ test rejects duplicates and descending entries:
    // {0, 2, 2} fails at the third entry.
    std::int32_t previous = -1;
    for (const std::int32_t channel : channels)
    {
        if (channel < 0 || channel >= maxPhysicalInputs || channel <= previous)
            throw std::invalid_argument(
                "Audio input channels must be unique, ascending physical indices from 0 to 127.");
        previous = channel;
    }
}

void validateRateAndBuffer(double sampleRate, std::int32_t bufferSize)
{
    // Rate 0 stands for the device's own rate and passes; any other rate must lie within
    // 8,000–192,000 Hz.
    const bool rateValid =
        std::isfinite(sampleRate) && (sampleRate == 0.0 || (sampleRate >= 8000.0 && sampleRate <= 192000.0));
    if (!rateValid || bufferSize < 32 || bufferSize > 8192)
        throw std::invalid_argument("Choose a valid audio sample rate and a buffer of 32–8192 samples.");
}

std::vector<AudioInputEndpoint> finishInputEndpointList(std::vector<AudioInputEndpoint> endpoints)
{
    std::map<std::string, int> seen;
    for (AudioInputEndpoint& endpoint : endpoints)
    {
        // Numbering counts in list order, and renaming happens before filtering. An id-less first
        // "Mic" still takes number 1, so the kept one becomes "Mic (2)".
        const int number = ++seen[endpoint.name];
        if (number > 1)
            endpoint.name += " (" + std::to_string(number) + ")";
    }
    std::vector<AudioInputEndpoint> kept;
    kept.reserve(endpoints.size());
    for (AudioInputEndpoint& endpoint : endpoints)
        if (!endpoint.id.empty())
            kept.push_back(std::move(endpoint));
    return kept;
}

std::vector<std::string> inputChannelNames(std::int32_t count)
{
    std::vector<std::string> names;
    // A count of 0, a negative count or a count over 128 yields an empty list.
    if (count < 1 || count > maxPhysicalInputs)
        return names;
    for (std::int32_t channel = 1; channel <= count; ++channel)
        names.push_back("Input " + std::to_string(channel));
    return names;
}

} // namespace quillvane
