/*
 * Orders a node's events, decides which note offs reach the instrument, and measures event
 * density. Preparation runs them in that order on a finished event list; the emit marking and the
 * density check both rely on the list being sorted first.
 */
#include "engine/schedule/ScheduleEventOrder.h"

#include <algorithm>
#include <array>

namespace quillvane
{

void sortScheduleEvents(std::vector<ScheduleEvent>& events)
{
    // stable_sort keeps the creation order when position and type match. Sorting by type puts note
    // offs before note ons at the same sample, so a retriggered pitch is released before it starts
    // again.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScheduleEvent& a, const ScheduleEvent& b)
                     {
                         if (a.samplePosition != b.samplePosition)
                             return a.samplePosition < b.samplePosition;
                         return a.type < b.type;
                     });
}

void markEmittedNoteOffs(std::vector<ScheduleEvent>& events, std::size_t noteCount)
{
    // Counts the sounding notes per pitch, plus a flag per note index, so a repeated on or off of
    // the same note changes the count only once.
    std::array<std::int32_t, 128> sounding {};
    std::vector<std::uint8_t> noteSounding(noteCount, 0);
    for (auto& event : events)
    {
        // Controller and bend numbers are clamped as well, but they never reach the pitch count.
        const auto pitch = static_cast<std::size_t>(std::clamp(event.number, 0, 127));
        const auto note = static_cast<std::size_t>(event.noteIndex);
        if (event.type == ScheduleEvent::noteOn && note < noteCount)
        {
            if (noteSounding[note] == 0)
                ++sounding[pitch];
            noteSounding[note] = 1;
        }
        else if (event.type == ScheduleEvent::noteOff && note < noteCount)
        {
            if (noteSounding[note] != 0)
            {
                noteSounding[note] = 0;
                --sounding[pitch];
            }
            // Example: notes A and B both sound on pitch 60. A's off leaves the count at 1 and is
            // not emitted; B's off brings it to 0 and is emitted.
            event.emit = sounding[pitch] == 0 ? 1 : 0;
        }
        else if (event.type == ScheduleEvent::controller && (event.number == 120 || event.number == 123))
        {
            // MIDI all sound off (120) and all notes off (123) silence everything, so the counting
            // starts over.
            sounding.fill(0);
            std::fill(noteSounding.begin(), noteSounding.end(), std::uint8_t { 0 });
        }
    }
}

std::size_t densestEventWindow(const std::vector<ScheduleEvent>& events, std::int64_t window) noexcept
{
    std::size_t densest = 0;
    std::size_t first = 0;
    for (std::size_t last = 0; last < events.size(); ++last)
    {
        // A sliding window. For example, with a window of 512 and events at 0, 100 and 600, the
        // third event pushes first past 0, so the densest count is 2.
        while (events[last].samplePosition - events[first].samplePosition >= window)
            ++first;
        densest = std::max(densest, last - first + 1);
    }
    return densest;
}

} // namespace quillvane
