/*
 * Edits automation lanes as transactions: each edit copies the song, changes and checks the copy,
 * and assigns it back only as its last step, so a throw at any point leaves the caller's song
 * untouched. A lane's revision counts changes to its points and read mode. replaceAutomationPoints
 * compares against the revision to refuse an edit prepared against an older state. Removal checks
 * only locks, while the other edits also run validateAutomation on the whole edited song.
 */
#include "document/mixer/AutomationEdits.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

void requireRevisionRoom(const AutomationLane& lane)
{
    // Refuses instead of letting the increment wrap to 0, where an old expectedRevision could
    // match again.
    if (lane.revision == std::numeric_limits<std::uint64_t>::max())
        throw std::invalid_argument("Automation revision limit reached.");
}

} // namespace

std::string addAutomationLane(Song& song, std::string_view targetId, AutomationTarget target,
                              std::string_view parameterId, std::string_view pluginSlotId,
                              std::int32_t controllerNumber)
{
    Song edited = song;
    AutomationLane lane;
    lane.id = makeUniqueId(EditIdFamily::automation, "automation-");
    lane.targetId = targetId;
    lane.target = target;
    lane.parameterId = parameterId;
    lane.pluginSlotId = pluginSlotId;
    lane.controllerNumber = controllerNumber;
    lane.readMode = AutomationReadMode::read;
    // A new lane has no points, so the lock check below compares empty with empty. It can refuse
    // only because the target track is locked.
    if (!edited.automationTargetExists(lane))
        throw std::invalid_argument("Choose an available automation target.");
    edited.checkAutomationLocks(lane, {});
    auto id = lane.id;
    edited.automationLanes.push_back(std::move(lane));
    edited.validateAutomation();
    song = std::move(edited);
    return id;
}

void replaceAutomationPoints(Song& song, std::string_view laneId, std::uint64_t expectedRevision,
                             std::vector<AutomationPoint> points)
{
    Song edited = song;
    auto& lane = edited.findAutomationLane(laneId);
    if (lane.revision != expectedRevision)
        throw std::invalid_argument("The automation changed while this edit was being prepared.");
    // Checked against the points as passed in. checkAutomationLocks sorts its own copies, so their
    // order here does not matter.
    edited.checkAutomationLocks(lane, points);
    for (auto& point : points)
        if (point.id.empty())
            point.id = makeUniqueId(EditIdFamily::automation, "point-");
    // The sort is stable, so points sharing a tick keep their given order. validateAutomation
    // later refuses such duplicate ticks.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    // The comparison runs after new ids are assigned and after sorting. An equal list returns
    // early, with no revision bump and no validation.
    if (points == lane.points)
        return;
    requireRevisionRoom(lane);
    lane.points = std::move(points);
    ++lane.revision;
    edited.validateAutomation();
    song = std::move(edited);
}

void setAutomationReadMode(Song& song, std::string_view laneId, AutomationReadMode mode)
{
    Song edited = song;
    auto& lane = edited.findAutomationLane(laneId);
    if (lane.readMode == mode)
        return;
    edited.checkAutomationLocks(lane, {});
    requireRevisionRoom(lane);
    lane.readMode = mode;
    ++lane.revision;
    edited.validateAutomation();
    song = std::move(edited);
}

void removeAutomationLane(Song& song, std::string_view laneId)
{
    Song edited = song;
    edited.checkAutomationLocks(edited.findAutomationLane(laneId), {});
    // Removes every lane with this id. The lane was found above, so at least one is removed.
    std::erase_if(edited.automationLanes, [laneId](const AutomationLane& lane) { return lane.id == laneId; });
    song = std::move(edited);
}

} // namespace quillvane
