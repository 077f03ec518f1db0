#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

// One destination's share of one recorded pass. All passes of a destination share its media.
struct RecordedAudioPass
{
    std::string trackId;
    std::shared_ptr<AudioAsset> media;
    std::int64_t sourceOffset = 0;
    std::int64_t length = 0;
    std::int64_t startTick = 0;
    double timelineStart = 0.0; // seconds
    std::uint64_t captureStart = 0;
    std::uint64_t captureEnd = 0;
    std::uint32_t passIndex = 0;
    std::int64_t endTick = 0;
    std::uint8_t complete = 0;
    std::int32_t inputLatency = 0;
    std::int32_t outputLatency = 0;
    std::int32_t renderLatency = 0;
    std::int32_t extraLatency = 0;
};

} // namespace quillvane
