#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// One audio track to record and the physical inputs it takes.
struct AudioRecordingDestination
{
    std::string trackId;
    std::string takeName;          // empty: "Recorded audio"
    std::int32_t firstInput = 0;   // mono signal or left channel
    std::int32_t secondInput = -1; // right channel, or -1 for mono
};

// The punch, loop and pass settings of one take.
struct RecordingBounds
{
    bool punch = false;
    bool loop = false;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0; // exclusive
    std::int64_t loopIn = 0;
    std::int64_t loopOut = 0; // exclusive
    std::uint32_t maximumPasses = 256;
    bool boundedTake = false;

    friend bool operator==(const RecordingBounds&, const RecordingBounds&) = default;
};

// A validated audio recording request: a plain value, copied into the capture and compared
// again when the take begins so that a request made against another device or graph is caught.
struct PreparedAudioRecording
{
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    double sampleRate = 0.0;
    std::string inputDeviceName;
    std::string inputEndpointId;
    std::vector<std::int32_t> enabledInputs; // ascending; k-th device input buffer carries entry k
    std::vector<AudioRecordingDestination> destinations;
    std::uint64_t maximumFrames = 0;
    std::int64_t startTick = 0;
    RecordingBounds bounds;
    std::int32_t inputLatency = 0;
    std::int32_t outputLatency = 0;
    std::int32_t renderLatency = 0;
    std::int32_t extraLatency = 0;
};

// Throws std::invalid_argument with the text of the first failing check.
void validateAudioRecording(const PreparedAudioRecording& request);

// The sum of the four latency fields: how far the input lags the timeline.
[[nodiscard]] std::int64_t latencyCorrection(const PreparedAudioRecording& request) noexcept;

} // namespace quillvane
