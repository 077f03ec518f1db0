#include "recording/comps/CompSourceNotes.h"

#include "document/model/MidiEvents.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillvane
{
namespace
{

using EventIterator = std::vector<ExpressionEvent>::const_iterator;

bool releasesSustain(const ExpressionEvent& event)
{
    return !event.pitchBend &&
           (event.controller == 120 || event.controller == 121 || event.controller == 123);
}

// The first event at or after `tick` (events are sorted by tick).
EventIterator firstAtOrAfter(const std::vector<ExpressionEvent>& events, std::int64_t tick)
{
    return std::lower_bound(events.begin(), events.end(), tick,
                            [](const ExpressionEvent& event, std::int64_t value)
                            { return event.tick < value; });
}

// floor(length x step / count) without overflowing for long notes; count is at most a ratchet
// count, so remainder x step stays small.
std::int64_t repeatOffset(std::int64_t length, std::int64_t step, std::int64_t count)
{
    return (length / count) * step + (length % count) * step / count;
}

// Where a repeat [start, nominalEnd) really stops: at an all-sound-off or all-notes-off strictly
// inside it.
std::int64_t cutEnd(const std::vector<ExpressionEvent>& events, std::int64_t start, std::int64_t nominalEnd)
{
    for (auto it = firstAtOrAfter(events, start + 1); it != events.end() && it->tick < nominalEnd; ++it)
        if (!it->pitchBend && (it->controller == 120 || it->controller == 123))
            return it->tick;
    return nominalEnd;
}

// The sustain value in force at `tick`: the last controller 64 before it, unless a release
// message came after that.
std::int32_t sustainAt(const std::vector<ExpressionEvent>& events, std::int64_t tick)
{
    for (auto it = firstAtOrAfter(events, tick); it != events.begin();)
    {
        --it;
        if (releasesSustain(*it))
            return 0;
        if (!it->pitchBend && it->controller == 64)
            return it->value;
    }
    return 0;
}

// Where a pedal held at `tick` lets go: the first release of controller 64 or release message at
// or after it, else `fallback`.
std::int64_t sustainReleaseTick(const std::vector<ExpressionEvent>& events, std::int64_t tick,
                                std::int64_t fallback)
{
    for (auto it = firstAtOrAfter(events, tick); it != events.end(); ++it)
        if (releasesSustain(*it) || (!it->pitchBend && it->controller == 64 && it->value < 64))
            return it->tick;
    return fallback;
}

// The value of `controller` before `tick`, which only a reset-all-controllers clears.
std::int32_t latchedValueBefore(const std::vector<ExpressionEvent>& events, std::int64_t tick,
                                std::int32_t controller)
{
    for (auto it = firstAtOrAfter(events, tick); it != events.begin();)
    {
        --it;
        if (it->pitchBend)
            continue;
        if (it->controller == 121)
            return 0;
        if (it->controller == controller)
            return it->value;
    }
    return 0;
}

} // namespace

void copyCompSourceNotes(const Song& source, const Track& sourceTrack,
                         const std::vector<ExpressionEvent>& sourceEvents, std::int64_t from, std::int64_t to,
                         std::int64_t destinationStart, std::vector<Note>& out, std::string_view clipFilter,
                         bool pedalAware)
{
    // Sostenuto and Hold 2 at the splice are the same for every note, so they are read once.
    std::optional<bool> latchedPedalDown;
    for (const Note& note : sourceTrack.notes.asVector())
    {
        if (!clipFilter.empty() && note.regionId != clipFilter)
            continue;
        const std::int64_t count = std::min<std::int64_t>(note.length, note.ratchets);
        requireRecordingState(count > 0, "A comp source note has an invalid repeat count.");
        for (std::int64_t step = 0; step < count; ++step)
        {
            const std::int64_t start = note.start + repeatOffset(note.length, step, count);
            const std::int64_t nominalEnd = note.start + repeatOffset(note.length, step + 1, count);
            const std::int64_t end = cutEnd(sourceEvents, start, nominalEnd);
            std::int64_t copyStart = std::max(from, start);
            std::int64_t copyEnd = std::min(end, to);
            std::int64_t swing = note.swingOffset;
            if (pedalAware && start < from && end <= from && !sourceEvents.empty() &&
                sustainAt(sourceEvents, end) >= 64 && from < sustainReleaseTick(sourceEvents, end, to))
            {
                // Released, but the pedal still holds the voice at the splice.
                copyStart = from;
                copyEnd = std::min(from + 1, to);
                swing = 0;
            }
            if (copyStart >= copyEnd)
                continue;
            if (pedalAware && start < from)
            {
                if (!latchedPedalDown)
                    latchedPedalDown = latchedValueBefore(sourceEvents, from, 66) != 0 ||
                                       latchedValueBefore(sourceEvents, from, 69) != 0;
                requireRecordingState(!*latchedPedalDown,
                                      "This splice needs unavailable sostenuto or Hold 2 voice "
                                      "state. Choose a released-pedal boundary.");
            }
            requireRecordingState(out.size() < compEventLimit, "Comp notes exceed the project event limit.");
            Note copy;
            copy.start = copyStart + destinationStart - from;
            copy.length = copyEnd - copyStart;
            copy.pitch = note.pitch;
            copy.velocity = note.velocity;
            copy.locked = note.locked;
            copy.probability = note.probability;
            copy.ratchets = 1;
            copy.swingOffset = swing;
            copy.variationSeed =
                note.variationSeed != 0 ? note.variationSeed : noteSeed(source, sourceTrack, note);
            out.push_back(std::move(copy));
        }
    }
}

} // namespace quillvane
