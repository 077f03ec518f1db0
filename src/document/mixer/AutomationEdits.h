#pragma once

#include "document/model/AutomationLane.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;

// The edits of automation lanes. Each works on a private copy of the song and replaces the
// caller's song only when every check passed; a refusal is a std::invalid_argument whose text is
// the complete message for the user, and leaves the song as it was.

// Adds a reading lane without points and returns its new id.
std::string addAutomationLane(Song& song, std::string_view targetId, AutomationTarget target,
                              std::string_view parameterId, std::string_view pluginSlotId,
                              std::int32_t controllerNumber);

// Replaces the lane's points when the lane is still at `expectedRevision`; points without an id
// get a new one. Identical points change nothing, not even the revision.
void replaceAutomationPoints(Song& song, std::string_view laneId, std::uint64_t expectedRevision,
                             std::vector<AutomationPoint> points);

void setAutomationReadMode(Song& song, std::string_view laneId, AutomationReadMode mode);

void removeAutomationLane(Song& song, std::string_view laneId);

} // namespace quillvane
