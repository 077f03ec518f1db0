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

    // The lane's value at a tick: the fallback (the control's own value) while the lane is off
    // or before its first point, the last point's value after it, else the curve between the
    // two points around the tick.
    // Audio thread safe: no locks, no allocation, no I/O; reads the points only.
    [[nodiscard]] double valueAt(std::int64_t tick, double fallback) const noexcept;

    AutomationLane();
    AutomationLane(const AutomationLane&);
    AutomationLane(AutomationLane&&) noexcept;
    AutomationLane& operator=(const AutomationLane&);
    AutomationLane& operator=(AutomationLane&&) noexcept;
    ~AutomationLane();
    bool operator==(const AutomationLane&) const;
};

struct AutomationRange
{
    double min = 0.0;
    double max = 0.0;
};

// The values a target's points may take; throws std::invalid_argument for an unknown target.
[[nodiscard]] AutomationRange automationTargetRange(AutomationTarget target);

// The value between two neighbouring points, shaped by the first point's curve and clamped to
// the interval between their values. Audio thread safe.
[[nodiscard]] double interpolateAutomation(const AutomationPoint& from, const AutomationPoint& to,
                                           std::int64_t tick) noexcept;

} // namespace quillvane
