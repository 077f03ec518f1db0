#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// What an automation lane drives. Stored values outside the enumerators are possible (a
// damaged file) and are refused by automation validation.
enum class AutomationTarget : std::int32_t
{
    volume = 0,
    pan = 1,
    sendLevel = 2,
    pluginParameter = 3,
    midiController = 4,
    pitchBend = 5,
};

enum class AutomationReadMode : std::int32_t
{
    read = 0, // the lane drives its target
    off = 1,  // the target keeps its own value
};

// Shape from a point to the next one.
enum class AutomationCurve : std::int32_t
{
    linear = 0,
    hold = 1,
    smooth = 2,
};

struct AutomationPoint
{
    std::int64_t tick = 0;
    double value = 0.0;
    AutomationCurve curve = AutomationCurve::linear;
    std::string id;

    bool operator==(const AutomationPoint&) const = default;
};

struct AutomationLane
{
    std::string id;
    std::string targetId; // track or routing node; empty = master
    AutomationTarget target = AutomationTarget::volume;
    std::string parameterId;  // send id of a send lane, parameter id of a plug-in lane
    std::string pluginSlotId; // slot id of the plug-in that owns the parameter
    std::int32_t controllerNumber = 0;
    AutomationReadMode readMode = AutomationReadMode::read;
    std::vector<AutomationPoint> points;
    std::uint64_t revision = 0; // raised by each point or mode edit; prepared edits compare it

    bool operator==(const AutomationLane&) const = default;
};

} // namespace quillvane
