/*
 * Checks an audio recording request before a take: validateAudioRecording tests the rate and
 * length, then the bounds, enabled inputs, latency and destinations, and refuse throws
 * std::invalid_argument with the text of the first failing group. The order matters, because the
 * destination checks binary-search the enabled inputs, and by then validateInputs has proved that
 * list strictly ascending.
 */
#include "engine/capture/RecordingRequest.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr const char* lengthRefused =
    "Choose 1–64 audio destinations and a recording length of at most two hours.";
constexpr const char* boundsRefused = "Choose valid recording bounds and 1–256 passes.";
constexpr const char* latencyRefused = "Recording latency correction must be between zero and ten seconds.";
constexpr const char* destinationsRefused =
    "Choose distinct audio recording destinations and valid mono/stereo inputs.";
constexpr const char* inputRefused = "A recording input channel is not enabled.";

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

bool validRate(double rate) noexcept
{
    // Whole-number rates from 8 kHz to 192 kHz pass, within a millionth: 44100.0 passes, while
    // 44100.5 and 4000.0 are refused.
    return std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0 &&
           std::abs(rate - std::round(rate)) <= 0.000001;
}

bool enabled(const std::vector<std::int32_t>& inputs, std::int32_t channel) noexcept
{
    return std::binary_search(inputs.begin(), inputs.end(), channel);
}

void validateBounds(const RecordingBounds& bounds)
{
    const bool passes = bounds.maximumPasses >= 1 && bounds.maximumPasses <= 256;
    // An enabled punch or loop needs a non-negative start strictly before its exclusive end, so 0
    // to 0 is refused; a disabled range is not checked at all.
    const bool punch = !bounds.punch || (bounds.punchIn >= 0 && bounds.punchIn < bounds.punchOut);
    const bool loop = !bounds.loop || (bounds.loopIn >= 0 && bounds.loopIn < bounds.loopOut);
    if (!passes || !punch || !loop)
        refuse(boundsRefused);
}

void validateInputs(const std::vector<std::int32_t>& inputs)
{
    if (inputs.size() > 128)
        refuse("At most 128 physical audio inputs can be enabled.");
    for (std::size_t index = 0; index < inputs.size(); ++index)
    {
        const bool inRange = inputs[index] >= 0 && inputs[index] <= 127;
        // Each entry must be greater than the one before it, which refuses duplicates such as {2,
        // 2} as well as unsorted lists such as {3, 1}.
        if (!inRange || (index > 0 && inputs[index] <= inputs[index - 1]))
            refuse("Audio input channels must be unique, ascending physical indices from 0 to 127.");
    }
}

void validateLatency(const PreparedAudioRecording& request)
{
    // Ten seconds of frames at the request's rate, for example 480000 at 48 kHz.
    const auto limit = static_cast<std::int64_t>(std::trunc(request.sampleRate * 10.0));
    const std::int64_t sum = latencyCorrection(request);
    // Only the extra latency may be negative, as long as the total stays between zero and the
    // limit.
    if (request.inputLatency < 0 || request.outputLatency < 0 || request.renderLatency < 0 || sum < 0 ||
        sum > limit)
        refuse(latencyRefused);
}

void validateDestinations(const PreparedAudioRecording& request)
{
    const auto& destinations = request.destinations;
    for (std::size_t index = 0; index < destinations.size(); ++index)
    {
        const AudioRecordingDestination& destination = destinations[index];
        const bool repeated = std::any_of(
            destinations.begin(), destinations.begin() + static_cast<std::ptrdiff_t>(index),
            [&](const AudioRecordingDestination& earlier) { return earlier.trackId == destination.trackId; });
        // -1 marks a mono destination; any lower value is refused, as is a right channel equal to
        // the left, an empty track id or a repeated one.
        if (destination.trackId.empty() || repeated || destination.secondInput < -1 ||
            destination.secondInput == destination.firstInput)
            refuse(destinationsRefused);
        if (!enabled(request.enabledInputs, destination.firstInput) ||
            (destination.secondInput != -1 && !enabled(request.enabledInputs, destination.secondInput)))
            refuse(inputRefused);
    }
}

} // namespace

std::int64_t latencyCorrection(const PreparedAudioRecording& request) noexcept
{
    // Widening the first term makes the whole sum 64-bit, so four large 32-bit values cannot
    // overflow.
    return static_cast<std::int64_t>(request.inputLatency) + request.outputLatency + request.renderLatency +
           request.extraLatency;
}

void validateAudioRecording(const PreparedAudioRecording& request)
{
    if (!validRate(request.sampleRate) || request.maximumFrames == 0)
        refuse(lengthRefused);
    const auto wholeRate = static_cast<std::uint64_t>(std::round(request.sampleRate));
    // At 48000 Hz the two-hour cap is 48000 * 7200 = 345600000 frames.
    if (request.maximumFrames > wholeRate * 7200 || request.destinations.empty() ||
        request.destinations.size() > 64 || request.startTick < 0)
        refuse(lengthRefused);
    validateBounds(request.bounds);
    validateInputs(request.enabledInputs);
    validateLatency(request);
    validateDestinations(request);
}

} // namespace quillvane
