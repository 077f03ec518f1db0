#pragma once

#include "engine/schedule/ScheduleEvent.h"

#include <vector>

namespace quillvane
{

// Sorts a node's events by sample position and then type (note offs, controllers, note ons,
// pitch bends); equal events keep the order they were made in.
void sortScheduleEvents(std::vector<ScheduleEvent>& events);

// Clears the emit flag of every note off that leaves another note of its pitch sounding, so the
// instrument never loses a note that is still meant to play. `noteCount` sizes the note table.
void markEmittedNoteOffs(std::vector<ScheduleEvent>& events, std::size_t noteCount);

// The largest number of sorted events that fall within any `window` samples.
[[nodiscard]] std::size_t densestEventWindow(const std::vector<ScheduleEvent>& events,
                                             std::int64_t window) noexcept;

} // namespace quillvane
