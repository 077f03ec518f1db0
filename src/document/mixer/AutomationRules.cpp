/*
 * Implements the Song members that find a lane, check its target, validate all automation and
 * check locks. The lane edits call these on a copy of the song before committing it.
 * validateAutomation enforces per-lane rules and the project-wide caps. checkAutomationLocks
 * refuses an edit to a lane on a locked track, or one that would change the points governing any
 * locked section. Every refusal goes through refuse as a std::invalid_argument carrying the
 * message for the user.
 */
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// Project-wide caps: the number of lanes in the song, and the number of points summed over all
// lanes.
constexpr std::size_t maxAutomationLanes = 4096;
constexpr std::size_t maxAutomationPoints = 1'000'000;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

bool isKnownTarget(AutomationTarget target) noexcept
{
    const auto value = static_cast<std::int32_t>(target);
    // Only the numeric values 0 to 5 are accepted, so a target cast from any other number is
    // refused.
    return value >= 0 && value <= 5;
}

bool isKnownCurve(AutomationCurve curve) noexcept
{
    const auto value = static_cast<std::int32_t>(curve);
    return value >= 0 && value <= 2;
}

bool hasSend(const std::vector<Send>& sends, std::string_view sendId) noexcept
{
    return std::any_of(sends.begin(), sends.end(), [sendId](const Send& send) { return send.id == sendId; });
}

bool hasSlot(const std::vector<PluginState>& slots, std::string_view slotId) noexcept
{
    return std::any_of(slots.begin(), slots.end(),
                       [slotId](const PluginState& slot) { return slot.id == slotId; });
}

// Takes its own copy. The sort is stable, so points on equal ticks keep their order when compared.
std::vector<AutomationPoint> sortedByTick(std::vector<AutomationPoint> points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    return points;
}

// The points of a tick-sorted list that shape the curve over [start, end]: the last point at or
// before the start, every point inside, and the first point at or after the end. Before its first
// point a lane gives the control's own value, so a list that starts at or after the end governs
// nothing.
std::vector<const AutomationPoint*> governingPoints(const std::vector<AutomationPoint>& points,
                                                    std::int64_t start, std::int64_t end)
{
    std::vector<const AutomationPoint*> governing;
    // Example: with points at 0, 100 and 200, range [150, 300] gives the points at 100 and 200,
    // and range [50, 100] gives those at 0 and 100.
    if (points.empty() || points.front().tick >= end)
        return governing;
    const auto byTick = [](const AutomationPoint& point, std::int64_t tick) { return point.tick < tick; };
    const auto afterStart =
        std::upper_bound(points.begin(), points.end(), start,
                         [](std::int64_t tick, const AutomationPoint& point) { return tick < point.tick; });
    const auto atEnd = std::lower_bound(points.begin(), points.end(), end, byTick);
    // A point exactly at start is picked up here, as the last point at or before it.
    if (afterStart != points.begin())
        governing.push_back(&*std::prev(afterStart));
    for (auto point = afterStart; point < atEnd; ++point)
        governing.push_back(&*point);
    // Skips adding the end point a second time when it is the point already pushed for start, as
    // when start and end are the same point's tick.
    if (atEnd != points.end() && (governing.empty() || governing.back() != &*atEnd))
        governing.push_back(&*atEnd);
    return governing;
}

bool sameGoverningPoints(const std::vector<AutomationPoint>& current,
                         const std::vector<AutomationPoint>& edited, std::int64_t start, std::int64_t end)
{
    const auto before = governingPoints(current, start, end);
    const auto after = governingPoints(edited, start, end);
    // Compared by value, since the pointers point into different vectors. A different number of
    // governing points also counts as a change.
    return std::equal(before.begin(), before.end(), after.begin(), after.end(),
                      [](const AutomationPoint* a, const AutomationPoint* b) { return *a == *b; });
}

} // namespace

AutomationLane& Song::findAutomationLane(std::string_view laneId)
{
    // Reuses the const lookup and returns the found lane of this non-const song as mutable.
    return const_cast<AutomationLane&>(std::as_const(*this).findAutomationLane(laneId));
}

const AutomationLane& Song::findAutomationLane(std::string_view laneId) const
{
    const auto found = std::find_if(automationLanes.begin(), automationLanes.end(),
                                    [laneId](const AutomationLane& lane) { return lane.id == laneId; });
    // A missing lane is refused and never returned as null.
    if (found == automationLanes.end())
        refuse("The selected automation lane no longer exists.");
    return *found;
}

bool Song::automationTargetExists(const AutomationLane& lane) const
{
    const Track* track = nullptr;
    const RoutingNode* node = nullptr;
    // An empty targetId leaves both pointers null. Volume and pan then pass, send levels fail,
    // MIDI lanes fail and plugin parameters look in the master effects.
    if (!lane.targetId.empty())
    {
        // Tracks are searched first, so an id that matches both a track and a routing node is
        // taken as the track.
        track = findTrack(lane.targetId);
        if (track == nullptr)
            node = findRoutingNode(lane.targetId);
        if (track == nullptr && node == nullptr)
            return false;
    }
    switch (lane.target)
    {
        case AutomationTarget::volume:
        case AutomationTarget::pan:
            return true;
        case AutomationTarget::sendLevel:
            if (track != nullptr)
                return hasSend(track->sends, lane.parameterId);
            return node != nullptr && hasSend(node->sends, lane.parameterId);
        case AutomationTarget::pluginParameter:
            if (lane.parameterId.empty() || lane.pluginSlotId.empty())
                return false;
            if (track != nullptr)
                return (track->instrument.has_value() && track->instrument->id == lane.pluginSlotId) ||
                       hasSlot(track->effects, lane.pluginSlotId);
            if (node != nullptr)
                return hasSlot(node->effects, lane.pluginSlotId);
            return hasSlot(masterEffects, lane.pluginSlotId);
        case AutomationTarget::midiController:
        case AutomationTarget::pitchBend:
            // MIDI controller and pitch-bend lanes need a track whose trackKind is not 1.
            return track != nullptr && track->trackKind != 1;
    }
    // Reached only for a target value outside the listed cases, which counts as a missing target.
    return false;
}

void Song::validateAutomation() const
{
    if (automationLanes.size() > maxAutomationLanes)
        refuse("The project exceeds4096 automation lanes.");
    // Point ticks may reach this end tick, inclusive.
    const auto endTick = arrangementEndTick(*this);
    // The sets hold views into the lanes' own strings. Point ids need only be unique within one
    // lane, so that set is cleared for each lane.
    std::unordered_set<std::string_view> laneIds;
    std::unordered_set<std::string_view> pointIds;
    std::size_t pointTotal = 0;
    for (const auto& lane : automationLanes)
    {
        if (lane.id.empty() || !laneIds.insert(lane.id).second)
            refuse("Automation lane IDs must be nonempty and unique.");
        if (!lane.targetId.empty() && findTrack(lane.targetId) == nullptr &&
            findRoutingNode(lane.targetId) == nullptr)
            refuse("Automation references a missing track/bus.");
        if (!isKnownTarget(lane.target))
            refuse("Unknown automation target.");
        if (lane.readMode != AutomationReadMode::read && lane.readMode != AutomationReadMode::off)
            refuse("Unknown automation read mode.");
        // The unsigned cast turns a negative number into a huge one, so one comparison refuses
        // both ends: -1 fails just like 128. The check applies to every lane, whatever its target.
        if (static_cast<std::uint32_t>(lane.controllerNumber) > 127u)
            refuse("Automation MIDI controller number must be0\u2013127.");
        const auto range = automationTargetRange(lane.target);
        pointIds.clear();
        for (std::size_t i = 0; i < lane.points.size(); ++i)
        {
            const auto& point = lane.points[i];
            // Ticks must rise strictly, so no two points share a tick.
            if (point.tick < 0 || point.tick > endTick || (i > 0 && point.tick <= lane.points[i - 1].tick))
                refuse("Automation points must be strictly ordered inside the song.");
            if (!std::isfinite(point.value) || point.value < range.min || point.value > range.max)
                refuse("Automation value is outside its target range.");
            if (!isKnownCurve(point.curve))
                refuse("Unknown automation point curve.");
            // Empty point ids are allowed and may repeat.
            if (!point.id.empty() && !pointIds.insert(point.id).second)
                refuse("Automation point IDs must be unique.");
        }
        pointTotal += lane.points.size();
        // The running sum is checked after each lane, so the refusal comes at the first lane that
        // pushes the total over one million.
        if (pointTotal > maxAutomationPoints)
            refuse("Automation exceeds one million points.");
    }
}

void Song::checkAutomationLocks(const AutomationLane& lane,
                                const std::vector<AutomationPoint>& newPoints) const
{
    // A locked target track refuses any edit, even one that touches no locked section.
    if (!lane.targetId.empty())
    {
        const auto* track = findTrack(lane.targetId);
        if (track != nullptr && track->locked)
            refuse("Unlock the track before editing its automation.");
    }
    // With no locked section, the point comparison below is skipped entirely.
    if (std::none_of(sections.begin(), sections.end(), [](const Section& section) { return section.locked; }))
        return;
    // The new points may arrive unsorted, and governingPoints needs them in tick order.
    const auto current = sortedByTick(lane.points);
    const auto edited = sortedByTick(newPoints);
    for (const auto& section : sections)
    {
        if (!section.locked)
            continue;
        // The section's span counted in 4/4 bars, and also its real span through the meter map and
        // its tick anchor, so a locked section in another meter is protected where it really lies.
        const auto barStart = static_cast<std::int64_t>(section.startBar) * ticksPerWholeNote;
        // For example, startBar 2 with 4 bars spans 2 to 6 whole notes in ticks.
        const auto barEnd = (static_cast<std::int64_t>(section.startBar) + section.bars) * ticksPerWholeNote;
        const auto realStart = sectionStartTick(section);
        const auto realEnd = sectionEndTick(section);
        // Either span changing its governing points refuses the whole edit.
        if (!sameGoverningPoints(current, edited, barStart, barEnd) ||
            !sameGoverningPoints(current, edited, realStart, realEnd))
            refuse("This automation edit would change a ramp through a locked section.");
    }
}

} // namespace quillvane
