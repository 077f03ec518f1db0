#pragma once

#include "document/model/AutomationLane.h"

#include <cstdint>
#include <string>

namespace quillvane
{

// An automation lane held by the node it drives, with its binding to a running plug-in's
// parameter (plug-in lanes only; -1 until bound).
struct ScheduleLane
{
    AutomationLane lane;
    std::int32_t pluginIndex = -1;
    std::int32_t parameterIndex = -1;
    std::int32_t latencyOffset = 0; // samples
    float value = 0.0f;             // the parameter's normalised value when the table was made

    bool operator==(const ScheduleLane&) const = default;
};

// One parameter of a loaded plug-in that automation can drive.
struct AutomatableParameter
{
    std::uint64_t nodeIndex = 0;
    std::int32_t pluginIndex = 0;
    std::int32_t parameterIndex = 0;
    std::string slotId;
    std::string parameterId;
    std::string name; // at most 128 characters
    std::int32_t latencyOffset = 0;
    float value = 0.0f;
};

} // namespace quillvane
