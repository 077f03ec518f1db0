/*
 * Implements the step-sequencer edits of a MidiPattern. Each edit validates the source, checks its
 * arguments and returns a changed copy, so a refusal with std::invalid_argument leaves the source
 * unchanged. A note belongs to a step or a row by its unswung start (start minus swingOffset).
 * StepWindow matches one step within half a grid, and inRowOfBar matches a whole bar of one pitch.
 * The bars themselves come from the pattern's meters through patternBars.
 */
#include "document/patterns/PatternSteps.h"

#include "document/patterns/PatternStepLimits.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace quillvane
{

using namespace pattern_steps;

namespace
{

// The notes of one step: the step's pitch, an unswung start inside the step's bar and less than
// half a grid step away from the step tick. The bar boundary wins over the tolerance, so a note
// of the previous bar never plays a step of the next one.
class StepWindow
{
public:
    StepWindow(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t stepPitch, std::int64_t grid)
        : tick(stepTick)
        , pitch(stepPitch)
        , reach((grid + 1) / 2)
    {
        const auto map = buildMeterMap(pattern.meters);
        const auto bar = map.barAtTick(stepTick);
        barStart = map.tickAtBar(bar);
        // The last bar is cut at the pattern length, so a step in a partial final bar reaches only
        // to the pattern's end.
        barEnd = std::min(map.tickAtBar(bar + 1), pattern.length);
    }

    [[nodiscard]] bool matches(const Note& note) const noexcept
    {
        if (note.pitch != pitch)
            return false;
        const auto unswung = unswungStart(note);
        // A start whose unswung value overflows matches no step.
        if (!unswung || *unswung < barStart || *unswung >= barEnd)
            return false;
        const auto distance = *unswung > tick ? *unswung - tick : tick - *unswung;
        return distance < reach;
    }

private:
    std::int64_t tick;
    std::int32_t pitch;
    std::int64_t reach;
    std::int64_t barStart = 0;
    std::int64_t barEnd = 0;
};

void requireGrid(std::int64_t grid)
{
    if (!isValidGrid(grid))
        throw std::invalid_argument(gridMessage);
}

void requireStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid)
{
    requireGrid(grid);
    // The grid is checked first, then the step tick against [0, length) and the pitch.
    if (stepTick < 0 || stepTick >= pattern.length || !isMidiValue(pitch))
        throw std::invalid_argument("Choose a step inside the pattern and a valid MIDI pitch.");
}

void requirePitch(std::int32_t pitch)
{
    if (!isMidiValue(pitch))
        throw std::invalid_argument(pitchMessage);
}

void requireVelocity(std::int32_t velocity)
{
    if (!isValidVelocity(velocity))
        throw std::invalid_argument(velocityMessage);
}

const PatternBar& requireBar(const std::vector<PatternBar>& bars, std::size_t barIndex)
{
    if (barIndex >= bars.size())
        throw std::invalid_argument(missingBarMessage);
    return bars[barIndex];
}

bool inRowOfBar(const Note& note, std::int32_t pitch, const PatternBar& bar) noexcept
{
    if (note.pitch != pitch)
        return false;
    const auto unswung = unswungStart(note);
    // Uses the bar's clipped end, so the last partial bar's row stops at the pattern length.
    return unswung && *unswung >= bar.start && *unswung < bar.end;
}

} // namespace

std::optional<std::int64_t> unswungStart(const Note& note) noexcept
{
    std::int64_t unswung = 0;
    // For example, start 1000 with swingOffset 80 gives 920. A subtraction that would overflow
    // gives no value instead of wrapping.
    if (__builtin_sub_overflow(note.start, note.swingOffset, &unswung))
        return std::nullopt;
    return unswung;
}

void MidiPattern::validateSteps() const
{
    if (!isValidLength(length))
        throw std::invalid_argument(lengthMessage);
    // notes.size() is checked first, so the subtraction on the right cannot wrap.
    if (notes.size() > maxEvents || controllers.size() > maxEvents - notes.size())
        throw std::invalid_argument("The pattern exceeds the one-million event limit.");
    // The meter map is built only so that invalid meters are refused; the map itself is discarded.
    static_cast<void>(buildMeterMap(meters));
    for (const auto& meter : meters)
        if (meter.tick >= length)
            throw std::invalid_argument("A pattern signature lies outside its length.");
    for (const auto& note : notes)
    {
        if (!hasValidStepValues(note))
            throw std::invalid_argument(stepValuesMessage);
        // The unswung start may lie outside the pattern; only the sounding note must fit.
        if (note.start < 0 || note.start >= length || note.length < 1 || note.length > length - note.start ||
            !unswungStart(note))
            throw std::invalid_argument("A step lies outside the pattern.");
    }
    for (const auto& controller : controllers)
        if (!isValidController(controller, length))
            throw std::invalid_argument("A controller lies outside the pattern or valid MIDI range.");
}

void MidiPattern::sortEvents()
{
    // Sorts notes by start only, not by pitch; the stable sort keeps the existing order among
    // notes with equal starts.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
}

std::int64_t MidiPattern::findStepNote(std::int64_t stepTick, std::int32_t pitch, std::int64_t grid) const
{
    requireStep(*this, stepTick, pitch, grid);
    if (notes.size() > maxEvents)
        throw std::invalid_argument("The pattern exceeds the one-million note limit.");
    const StepWindow window(*this, stepTick, pitch, grid);
    // Scans from the back, so when several notes match, the index of the last one in the list is
    // returned; -1 means no note plays the step.
    for (auto i = notes.size(); i-- > 0;)
        if (window.matches(notes[i]))
            return static_cast<std::int64_t>(i);
    return -1;
}

std::int64_t PatternBar::stepCount(std::int64_t grid) const
{
    requireGrid(grid);
    if (start < 0 || start >= end || end > maxLength)
        throw std::invalid_argument(invalidBarMessage);
    // Rounds up, so a short bar still gets its final partial step. For example, a 3840-tick bar at
    // grid 240 has 16 steps, and a clipped bar of 1000 ticks has 5.
    const auto steps = (end - start + grid - 1) / grid;
    if (steps > maxStepsInBar)
        throw std::invalid_argument(tooManyStepsMessage);
    return steps;
}

std::vector<PatternBar> patternBars(const MidiPattern& pattern)
{
    if (!isValidLength(pattern.length))
        throw std::invalid_argument(lengthMessage);
    const auto map = buildMeterMap(pattern.meters);
    std::vector<PatternBar> bars;
    for (std::int64_t start = 0; start < pattern.length;)
    {
        if (bars.size() == maxBars)
            throw std::invalid_argument("The step sequencer supports up to 65,536 pattern bars.");
        const auto next = map.nextBarStart(start);
        // A meter map that does not move forward would loop forever, so it is refused here.
        if (next <= start)
            throw std::invalid_argument("A pattern bar has invalid timing.");
        // Each bar stores its start, its end clipped to the pattern, the unclipped next bar start
        // and the meter in force.
        bars.push_back({ start, std::min(pattern.length, next), next, map.pointAt(start) });
        start = next;
    }
    return bars;
}

MidiPattern clearPatternStep(const MidiPattern& source, std::int64_t stepTick, std::int32_t pitch,
                             std::int64_t grid)
{
    source.validateSteps();
    requireStep(source, stepTick, pitch, grid);
    const StepWindow window(source, stepTick, pitch, grid);
    // Every matching locked note is checked before anything changes, so the step is cleared
    // completely or not at all.
    for (const auto& note : source.notes)
        if (note.locked && window.matches(note))
            throw std::invalid_argument("Unlock all notes in this step before clearing it.");
    auto result = source;
    erase_if(result.notes, [&](const Note& note) { return window.matches(note); });
    return result;
}

MidiPattern setStepVelocity(const MidiPattern& source, std::int64_t stepTick, std::int32_t pitch,
                            std::int64_t grid, std::int32_t velocity)
{
    source.validateSteps();
    requireStep(source, stepTick, pitch, grid);
    requireVelocity(velocity);
    const StepWindow window(source, stepTick, pitch, grid);
    auto result = source;
    // Locked notes in the step keep their velocity without a refusal, unlike the clear edits.
    for (auto& note : result.notes)
        if (!note.locked && window.matches(note))
            note.velocity = velocity;
    return result;
}

MidiPattern clearStepRowInBar(const MidiPattern& source, std::size_t barIndex, std::int32_t pitch)
{
    source.validateSteps();
    requirePitch(pitch);
    const auto bars = patternBars(source);
    const auto& bar = requireBar(bars, barIndex);
    // Refuses if any note of this pitch in the bar is locked, before the copy is made.
    for (const auto& note : source.notes)
        if (note.locked && inRowOfBar(note, pitch, bar))
            throw std::invalid_argument("Unlock the notes in this sound row and bar before clearing it.");
    auto result = source;
    erase_if(result.notes, [&](const Note& note) { return inRowOfBar(note, pitch, bar); });
    return result;
}

MidiPattern fillStepRowInBar(const MidiPattern& source, std::size_t barIndex, std::int32_t pitch,
                             std::int64_t grid, std::int32_t spacing, std::int32_t velocity)
{
    source.validateSteps();
    requireGrid(grid);
    requirePitch(pitch);
    if (spacing != 1 && spacing != 2 && spacing != 4)
        throw std::invalid_argument("Fill every one, two or four steps.");
    requireVelocity(velocity);

    const auto bars = patternBars(source);
    const auto& bar = requireBar(bars, barIndex);
    const auto steps = bar.stepCount(grid);
    // For example, a 16-step bar with spacing 4 gives 4 hits. At grid 240 the stride is 960, so
    // hits land at the bar start plus 0, 960, 1920 and 2880.
    const auto hits = (steps + spacing - 1) / spacing;
    const auto stride = grid * spacing;
    // The last hit is cut at the bar end. For example, a bar ending 100 ticks after a hit gives
    // that hit length 100 instead of grid.
    const auto hitLength = [&](std::int64_t tick) { return std::min(bar.end - tick, grid); };

    // A hit that is already exactly what the fill would write keeps its identity (ids, seed).
    std::map<std::int64_t, std::size_t> kept;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < source.notes.size(); ++i)
    {
        const auto& note = source.notes[i];
        if (!inRowOfBar(note, pitch, bar))
            continue;
        if (note.locked)
            throw std::invalid_argument("Unlock the notes in this sound row and bar before filling it.");
        // Every row note counts, kept ones included, since all of them are erased and kept ones
        // are added back.
        ++replaced;
        if (note.swingOffset == 0 && (note.start - bar.start) % stride == 0 &&
            note.length == hitLength(note.start) && note.velocity == velocity && note.probability == 1.0f &&
            note.ratchets == 1)
            kept.try_emplace(note.start, i);
    }
    const auto otherEvents = source.notes.size() + source.controllers.size() - replaced;
    // The sum of the remaining events plus the hits is compared by subtraction, which cannot wrap
    // because otherEvents is below maxEvents once the source has passed validateSteps.
    if (static_cast<std::size_t>(hits) > maxEvents - otherEvents)
        throw std::invalid_argument("Filling this row would exceed the one-million event limit.");

    auto result = source;
    erase_if(result.notes, [&](const Note& note) { return inRowOfBar(note, pitch, bar); });
    for (std::int64_t step = 0; step < steps; step += spacing)
    {
        const auto tick = bar.start + step * grid;
        if (const auto found = kept.find(tick); found != kept.end())
        {
            // A kept hit is copied from the source with all of its fields, so its ids and seed
            // stay as they were.
            result.notes.push_back(source.notes[found->second]);
            continue;
        }
        Note hit;
        hit.start = tick;
        hit.length = hitLength(tick);
        hit.pitch = pitch;
        hit.velocity = velocity;
        result.notes.push_back(std::move(hit));
    }
    // Unlike sortEvents, this orders notes with equal starts by pitch; the result is validated
    // again before it is returned.
    std::stable_sort(result.notes.begin(), result.notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    result.validateSteps();
    return result;
}

MidiPattern applyPatternSwing(const MidiPattern& source, std::int64_t grid, double amount)
{
    source.validateSteps();
    requireGrid(grid);
    if (!std::isfinite(amount) || amount < 0.0 || amount > 0.75)
        throw std::invalid_argument("Use a swing delay between zero and 75 percent.");
    const auto bars = patternBars(source);
    // std::llround rounds halves away from zero.
    const std::int64_t oddStepDelay = std::llround(static_cast<double>(grid) * amount);

    auto result = source;
    for (auto& note : result.notes)
    {
        if (note.locked)
            continue;
        const auto unswung = unswungStart(note);
        // Notes whose unswung start lies outside the pattern keep their current offset.
        if (!unswung || *unswung < 0 || *unswung >= result.length)
            continue;
        // The first bar starts at 0 and the unswung start here is at least 0, so upper_bound never
        // returns the first bar and std::prev stays in range.
        const auto bar = std::prev(std::upper_bound(bars.begin(), bars.end(), *unswung,
                                                    [](std::int64_t tick, const PatternBar& b)
                                                    { return tick < b.start; }));
        const auto offsetInBar = *unswung - bar->start;
        if (offsetInBar % grid != 0)
            continue; // off the grid: keeps whatever offset it has
        // Step parity restarts at each bar start. Even steps get offset 0, which removes any
        // earlier swing.
        const auto offset = (offsetInBar / grid) % 2 == 1 ? oddStepDelay : 0;
        if (offset == note.swingOffset)
            continue;
        const auto end = note.start + note.length;
        const auto start = *unswung + offset;
        // The note's end stays fixed, so delaying a note shortens it. For example, unswung 240 at
        // grid 240 and amount 0.5 moves the start to 360, and a note ending at 480 keeps length
        // 120.
        const auto length = end - start;
        // The shortened note must still have at least one tick per ratchet, otherwise the whole
        // swing is refused.
        if (start < 0 || start >= result.length || length < note.ratchets)
            throw std::invalid_argument(
                "This swing delay cannot fit a note. Lengthen that note or reduce swing.");
        note.start = start;
        note.length = length;
        note.swingOffset = offset;
    }
    // Starts have moved, so the notes are put back in start order.
    result.sortEvents();
    return result;
}

} // namespace quillvane
