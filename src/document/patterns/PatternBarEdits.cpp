/*
 * Implements the bar clipboard and length commands of a MIDI pattern: copying one bar with
 * bar-relative timing, clearing it, replacing it with a clipboard, appending a duplicate after the
 * last bar, and changing the pattern length. The public functions validate the source first, pick
 * the bar from patternBars by index, and edit and return a copy. The members clearBar and pasteBar
 * do the in-place work. clearBar refuses locked notes. pasteBar checks the clipboard, the event
 * limit and the fit, then sorts and revalidates. A note belongs to a bar by its unswung start, a
 * controller by its half-open tick range.
 */
#include "document/patterns/PatternBarEdits.h"

#include "document/patterns/PatternStepLimits.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace quillvane
{

using namespace pattern_steps;

namespace
{

// A note whose unswung start cannot be computed belongs to no bar; the range is half-open, so a
// note at bar.end belongs to the next bar.
bool noteInBar(const Note& note, const PatternBar& bar) noexcept
{
    const auto unswung = unswungStart(note);
    return unswung && *unswung >= bar.start && *unswung < bar.end;
}

// A controller at the very end of the pattern belongs to the last bar, so that copying or
// clearing that bar takes the pattern's closing controllers with it.
bool controllerInBar(const ControllerEvent& controller, const PatternBar& bar,
                     std::int64_t patternLength) noexcept
{
    // Example: a 1920-tick pattern whose last bar is [960, 1920) takes a controller at tick 1920,
    // while an earlier bar ending at 960 does not take one at 960.
    return (controller.tick >= bar.start && controller.tick < bar.end) ||
           (controller.tick == bar.end && bar.end == patternLength);
}

// An out-of-range index throws, which also covers a pattern with no bars.
const PatternBar& requireBar(const std::vector<PatternBar>& bars, std::size_t barIndex)
{
    if (barIndex >= bars.size())
        throw std::invalid_argument(missingBarMessage);
    return bars[barIndex];
}

} // namespace

// All locked notes are checked before anything is erased, so a refusal leaves notes and
// controllers untouched.
void MidiPattern::clearBar(const PatternBar& bar)
{
    for (const auto& note : notes)
        if (note.locked && noteInBar(note, bar))
            throw std::invalid_argument("Unlock the notes in this bar before replacing or clearing it.");
    erase_if(notes, [&](const Note& note) { return noteInBar(note, bar); });
    erase_if(controllers,
             [&](const ControllerEvent& controller) { return controllerInBar(controller, bar, length); });
}

void MidiPattern::pasteBar(std::int64_t destinationTick, const PatternBarCopy& copy, bool holdEndControllers)
{
    if (!isValidLength(copy.length))
        throw std::invalid_argument(lengthMessage);
    if (copy.meter.tick != 0)
        throw std::invalid_argument("The copied bar must use relative meter timing.");
    // The map is discarded; the call is kept only for the checks it makes on the copied meter.
    static_cast<void>(buildMeterMap({ copy.meter }));
    // The limit is tested by subtracting from maxEvents step by step, so no sum can overflow.
    // Example with a one-million limit: 10 copied notes, 5 controllers and 999,990 existing notes
    // gives 999,990 > 999,985 and throws.
    if (copy.notes.size() > maxEvents || copy.controllers.size() > maxEvents - copy.notes.size() ||
        notes.size() > maxEvents - copy.notes.size() - copy.controllers.size() ||
        controllers.size() > maxEvents - copy.notes.size() - copy.controllers.size() - notes.size())
        throw std::invalid_argument("Pasting this bar would exceed the one-million event limit.");

    for (const auto& copied : copy.notes)
    {
        if (!hasValidStepValues(copied))
            throw std::invalid_argument(stepValuesMessage);
        const auto unswung = unswungStart(copied);
        // The unswung start must lie inside the copy, while the raw (swung) start may fall
        // slightly outside it, within ±maxLength.
        if (!unswung || *unswung < 0 || *unswung >= copy.length || copied.start < -maxLength ||
            copied.start > maxLength || copied.length < 1 || copied.length > maxLength)
            throw std::invalid_argument("The copied bar contains an invalid step.");
        std::int64_t start = 0;
        // The shifted start is overflow-checked, must land inside the pattern, and the whole tail
        // must fit. Example: length 3840, start 3600, note length 480 gives 480 > 240 and throws.
        if (__builtin_add_overflow(copied.start, destinationTick, &start) || start < 0 || start >= length ||
            copied.length > length - start)
            throw std::invalid_argument(
                "The copied note tails do not fit. Extend the pattern before pasting this bar.");
        auto note = copied;
        note.start = start;
        // Pasted notes carry no region and no id, so ids kept in the clipboard are never
        // duplicated inside this pattern.
        note.regionId.clear();
        note.id.clear();
        notes.push_back(std::move(note));
    }

    // Controllers copied from the copy's very end are held aside and put in front of the
    // controllers already at that tick, so that the next bar's own values win there.
    std::vector<ControllerEvent> held;
    for (const auto& copied : copy.controllers)
    {
        if (!isValidController(copied, copy.length))
            throw std::invalid_argument("The copied bar contains an invalid controller.");
        std::int64_t tick = 0;
        // Unlike a note, a controller may land exactly on the pattern length.
        if (__builtin_add_overflow(copied.tick, destinationTick, &tick) || tick < 0 || tick > length)
            throw std::invalid_argument("The copied controllers do not fit in the pattern.");
        auto controller = copied;
        controller.tick = tick;
        controller.regionId.clear();
        controller.id.clear();
        // Only replace passes true. A controller at the copy's end then lands on the next bar's
        // start and goes before that bar's own controllers there.
        if (holdEndControllers && copied.tick == copy.length)
            held.push_back(std::move(controller));
        else
            controllers.push_back(std::move(controller));
    }
    if (!held.empty())
    {
        const auto endTick = destinationTick + copy.length;
        // When no controller is at endTick yet, find_if returns end and the held controllers are
        // appended.
        const auto at = std::find_if(controllers.begin(), controllers.end(),
                                     [endTick](const ControllerEvent& c) { return c.tick == endTick; });
        controllers.insert(at, std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    }

    // validateSteps runs on the merged result and can still throw after the notes were added;
    // callers only do this on a copy.
    sortEvents();
    validateSteps();
}

PatternBarCopy copyPatternBar(const MidiPattern& source, std::size_t barIndex)
{
    source.validateSteps();
    const auto bars = patternBars(source);
    const auto& bar = requireBar(bars, barIndex);

    PatternBarCopy copy;
    // The usable length, so a cut-short last bar yields a shorter copy.
    copy.length = bar.end - bar.start;
    copy.meter = bar.meter;
    // pasteBar refuses any other meter tick, so the clipboard is always relative.
    copy.meter.tick = 0;
    for (const auto& note : source.notes)
    {
        if (!noteInBar(note, bar))
            continue;
        auto copied = note;
        copied.start -= bar.start;
        copy.notes.push_back(std::move(copied));
    }
    for (const auto& controller : source.controllers)
    {
        if (!controllerInBar(controller, bar, source.length))
            continue;
        auto copied = controller;
        copied.tick -= bar.start;
        copy.controllers.push_back(std::move(copied));
    }
    return copy;
}

MidiPattern clearPatternBar(const MidiPattern& source, std::size_t barIndex)
{
    source.validateSteps();
    const auto bars = patternBars(source);
    const auto& bar = requireBar(bars, barIndex);
    // The edit runs on a copy, so a throw from clearBar leaves `source` as it was.
    auto result = source;
    result.clearBar(bar);
    return result;
}

MidiPattern replacePatternBar(const MidiPattern& source, std::size_t barIndex, const PatternBarCopy& copy)
{
    source.validateSteps();
    const auto bars = patternBars(source);
    const auto& bar = requireBar(bars, barIndex);
    // A shorter copy is allowed and leaves the rest of the bar empty. Example: a 1920-tick copy
    // into a 1440-tick bar throws.
    if (copy.length <= 0 || copy.length > bar.end - bar.start)
        throw std::invalid_argument(
            "The copied bar is longer than the destination. Choose a bar that can hold it.");
    auto result = source;
    result.clearBar(bar);
    result.pasteBar(bar.start, copy, true);
    return result;
}

MidiPattern duplicatePatternBar(const MidiPattern& source, std::size_t barIndex)
{
    const auto copy = copyPatternBar(source, barIndex);
    // Validated, so there is at least one bar.
    const auto insertAt = patternBars(source).back().nominalEnd;
    auto span = copy.length;
    // Note tails may ring past the bar. Example: bar length 1920 and a note at 1800 lasting 240
    // give span 2040.
    for (const auto& note : copy.notes)
        span = std::max(span, note.start + note.length);
    // Written as a subtraction so insertAt + span cannot overflow.
    if (span <= 0 || span > maxLength - insertAt)
        throw std::invalid_argument("Duplicating this bar would exceed the maximum pattern length.");

    auto result = source;
    result.length = insertAt + span;
    auto meter = copy.meter;
    meter.tick = insertAt;
    result.meters.push_back(std::move(meter));
    // False here: nothing follows the duplicate, so end controllers are simply appended.
    result.pasteBar(insertAt, copy, false);
    return result;
}

MidiPattern resizePattern(const MidiPattern& source, std::int64_t newLength)
{
    source.validateSteps();
    if (!isValidLength(newLength))
        throw std::invalid_argument(lengthMessage);
    auto result = source;
    // Growing changes only the length; notes, controllers and meters stay.
    if (newLength >= source.length)
    {
        result.length = newLength;
        return result;
    }

    // A locked note counts when its tail passes the new end, even if it starts before it.
    for (const auto& note : source.notes)
        if (note.locked && note.start + note.length > newLength)
            throw std::invalid_argument("The new pattern length would remove or trim a locked note.");
    erase_if(result.notes, [newLength](const Note& note) { return note.start >= newLength; });
    for (auto& note : result.notes)
        note.length = std::min(note.length, newLength - note.start);
    // A controller exactly at the new end is kept, as the pattern's closing controller.
    erase_if(result.controllers,
             [newLength](const ControllerEvent& controller) { return controller.tick > newLength; });

    // A pedal still down at the new end would hang when the pattern loops or stops: release it.
    for (const std::int32_t pedal : std::array { 64, 66, 69 })
    {
        // The last event by tick decides; on equal ticks the later one in the list wins because of
        // >=.
        const ControllerEvent* last = nullptr;
        for (const auto& controller : result.controllers)
            if (controller.controller == pedal && (last == nullptr || controller.tick >= last->tick))
                last = &controller;
        // A value above 63 counts as pressed. The release is appended at the new end and put in
        // place by sortEvents.
        if (last != nullptr && last->value > 63)
        {
            ControllerEvent release;
            release.tick = newLength;
            release.controller = pedal;
            release.value = 0;
            result.controllers.push_back(std::move(release));
        }
    }

    removeMeterPointsFrom(result.meters, newLength);
    result.length = newLength;
    result.sortEvents();
    result.validateSteps();
    return result;
}

} // namespace quillvane
