#pragma once

#include "engine/graph/DelayLine.h"

#include <cstddef>
#include <cstdint>

namespace quillvane
{

// One audio path of the playback graph, made from a routing connection at load.
struct GraphRoute
{
    std::int32_t source = -1;
    std::int32_t destination = -1;     // -1: the device output
    std::int32_t sendIndex = -1;       // the source's send this route plays, -1 when none
    std::int32_t auxBuffer = -1;       // aux output buffer of the source, -1 for its main output
    std::int64_t sourceTapLatency = 0; // latency of the source signal where the route leaves it
    bool preFader = false;
    bool sidechain = false;
    DelayLine delay;
    float gain = 1.0f; // current gain; solo audition moves it to its target in 5 ms steps
    float targetGain = 1.0f;
    std::int32_t gainSteps = 0;
};

inline constexpr std::size_t maxOutputCaptures = 64;

// An offline stem render hears this node, delayed to the graph's output latency, in place of the
// master.
struct OutputCapture
{
    std::int32_t node = -1;
    DelayLine delay;
};

} // namespace quillvane
