/*
 * Moves grooves between notes, audio warp markers and the GrooveTemplate form. To extract a
 * groove, note starts or in-window markers become GrooveEvents, and buildGrooveFromEvents averages
 * each step's offset and velocity on top of a straight template. To apply a groove, each note or
 * marker is assigned a step by gridCell and pulled toward that step's grid point plus its offset
 * by a 0–1 strength. Reversed clips are handled by mirroring ticks around the clip end e: p = e -
 * t on the way in and t = e - q on the way out. Each entry point validates its inputs and its
 * result.
 */
#include "audio/groove/GrooveTransfer.h"

#include "audio/clips/AudioWarpMap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Upper bound shared by downbeats, note starts and source lengths.
constexpr std::int64_t maximumTick = 115200000; // 120,000 quarter notes

void require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

// cell indexes groove.steps; gridPoint is the absolute tick of the nearest grid line, which may
// lie in any cycle.
struct GridCell
{
    std::size_t cell = 0;
    std::int64_t gridPoint = 0;
};

// The step that covers position p and its grid point; halfway positions go to the grid point
// farther from the downbeat.
GridCell gridCell(std::int64_t p, std::int64_t downbeat, const GrooveTemplate& groove)
{
    const auto n = static_cast<std::int64_t>(groove.steps.size());
    const auto k = static_cast<std::int64_t>(
        std::round(static_cast<double>(p - downbeat) / static_cast<double>(groove.gridTicks)));
    // Example with grid 240, downbeat 0 and 16 steps: p = -130 gives k = -1, cell 15 and grid
    // point -240; p = 120 gives k = 1 and grid point 240. The double modulo keeps the cell in 0–15
    // when k is negative.
    return { static_cast<std::size_t>(((k % n) + n) % n), downbeat + k * groove.gridTicks };
}

// ((target - value) x strength + value), halves rounded away from zero.
double pulled(double value, double target, double strength)
{
    // Example: value 100, target 130, strength 0.5 gives 115. Strength 0 returns the rounded value
    // and strength 1 the rounded target.
    return std::round((target - value) * strength + value);
}

void requireStrength(double strength)
{
    require(std::isfinite(strength) && strength >= 0.0 && strength <= 1.0,
            "Groove strengths must be from 0 to 100 percent.");
}

} // namespace

GrooveTemplate buildGrooveFromEvents(const std::vector<GrooveEvent>& events, std::int64_t downbeat,
                                     std::int64_t cycleTicks, std::int64_t gridTicks, const std::string& name,
                                     bool withVelocity)
{
    require(!events.empty(), "Select notes or confirm audio beat markers before extracting a groove.");
    // Starting from a straight template validates cycle and grid before any indexing, and gives
    // untouched steps offset 0 and velocity 90.
    GrooveTemplate groove = makeStraightGroove(cycleTicks, gridTicks);
    groove.name = name;
    struct Sums
    {
        double offset = 0.0;
        double velocity = 0.0;
        std::uint64_t hits = 0;
    };
    // One accumulator per step. Events in different cycles that fall on the same step add into the
    // same sum.
    std::vector<Sums> sums(groove.steps.size());
    for (const GrooveEvent& event : events)
    {
        const GridCell cell = gridCell(event.tick, downbeat, groove);
        Sums& sum = sums[cell.cell];
        // The offset is measured from the event's own grid point, so it is at most half a grid
        // step in size.
        sum.offset += static_cast<double>(event.tick - cell.gridPoint);
        sum.velocity += event.velocity;
        ++sum.hits;
    }
    for (std::size_t i = 0; i < groove.steps.size(); ++i)
    {
        GrooveStep& step = groove.steps[i];
        const Sums& sum = sums[i];
        // A step that no event reached has its timing turned off, so applying the groove leaves
        // notes on that step in place.
        step.useTiming = sum.hits > 0;
        step.useAccent = withVelocity && sum.hits > 0;
        if (sum.hits > 0)
        {
            // Example: hits at +10 and +30 ticks give an offset of 20.
            step.timingOffset = sum.offset / static_cast<double>(sum.hits);
            step.velocity = withVelocity ? sum.velocity / static_cast<double>(sum.hits) : 90.0;
        }
    }
    // The caller's name has not been checked until this point.
    validateGrooveTemplate(groove);
    return groove;
}

GrooveTemplate extractMidiGroove(const std::vector<Note>& notes, std::int64_t downbeat,
                                 std::int64_t cycleTicks, std::int64_t gridTicks, const std::string& name)
{
    require(downbeat >= 0 && downbeat <= maximumTick, "Choose a valid groove downbeat.");
    std::vector<GrooveEvent> events;
    events.reserve(notes.size());
    for (const Note& note : notes)
    {
        require(note.start >= 0 && note.start <= maximumTick && note.velocity >= 1 && note.velocity <= 127,
                "The source contains an invalid note.");
        events.push_back({ note.start, note.velocity });
    }
    // Note velocities are carried into the template as accents.
    return buildGrooveFromEvents(events, downbeat, cycleTicks, gridTicks, name, true);
}

GrooveTemplate extractAudioGroove(const AudioClipTempoFollow& block, std::int64_t cycleTicks,
                                  std::int64_t gridTicks, const std::string& name, bool reversed)
{
    validateAudioWarpMaps(block);
    // At least three markers means at least one lies between the first and the last.
    require(block.warpMarkers.size() >= 3,
            "Confirm interior beat markers in Audio Timing before extracting a groove.");
    const std::int64_t s = block.offsetTicks;
    const std::int64_t e = block.offsetTicks + block.lengthTicks;
    std::vector<GrooveEvent> events;
    for (const AudioWarpMarker& marker : block.warpMarkers)
    {
        const std::int64_t t = marker.tick;
        // The forward window is [s, e). Reversed uses (s, e], so the mirrored e - t also stays
        // inside a half-open range. Example with s = 0 and e = 1000: t = 1000 maps to 0, and t = 0
        // is left out.
        if (!reversed && s <= t && t < e)
            events.push_back({ t, 90 });
        else if (reversed && s < t && t <= e)
            events.push_back({ e - t, 90 });
    }
    // The downbeat is mirrored the same way as the markers.
    const std::int64_t downbeat = reversed ? e - block.warpDownbeat : block.warpDownbeat;
    // Markers carry no loudness, so the 90 above is ignored and no accents are built.
    return buildGrooveFromEvents(events, downbeat, cycleTicks, gridTicks, name, false);
}

std::vector<Note> applyMidiGroove(std::vector<Note> notes, std::int64_t sourceLength,
                                  const GrooveTemplate& groove, const GrooveApplyOptions& options)
{
    validateGrooveTemplate(groove);
    requireStrength(options.timingStrength);
    requireStrength(options.accentStrength);
    require(sourceLength >= 1 && sourceLength <= maximumTick && options.downbeat >= 0 &&
                options.downbeat <= sourceLength,
            "Choose a valid source length and groove downbeat.");
    for (Note& note : notes)
    {
        // Locked notes are skipped before validation, so they are neither checked nor moved.
        if (note.locked)
            continue;
        // The note must lie entirely within 0..sourceLength.
        require(note.start >= 0 && note.length >= 1 && note.start <= sourceLength - note.length &&
                    note.velocity >= 1 && note.velocity <= 127,
                "The target contains an invalid note.");
        const GridCell cell = gridCell(note.start, options.downbeat, groove);
        const GrooveStep& step = groove.steps[cell.cell];
        if (step.useTiming && options.timingStrength > 0.0)
        {
            const double target = static_cast<double>(cell.gridPoint) + step.timingOffset;
            const double moved = pulled(static_cast<double>(note.start), target, options.timingStrength);
            // Example: sourceLength 3840 and length 240 hold the start in 0–3600, so the note
            // never runs past the source.
            const auto start =
                std::clamp(static_cast<std::int64_t>(moved), std::int64_t { 0 }, sourceLength - note.length);
            // swingOffset is cleared only when the start actually changes.
            if (start != note.start)
            {
                note.start = start;
                note.swingOffset = 0;
            }
        }
        if (step.useAccent && options.accentStrength > 0.0)
        {
            const double velocity = pulled(note.velocity, step.velocity, options.accentStrength);
            // Rounding can leave 1–127, so the clamp keeps the velocity in the MIDI range.
            note.velocity = std::clamp(static_cast<std::int32_t>(velocity), 1, 127);
        }
    }
    return notes;
}

std::vector<AudioWarpMarker> applyAudioGroove(const AudioClipTempoFollow& block, const GrooveTemplate& groove,
                                              double timingStrength, bool reversed)
{
    validateGrooveTemplate(groove);
    validateAudioWarpMaps(block);
    requireStrength(timingStrength);
    require(block.warpMarkers.size() >= 3,
            "Confirm interior beat markers in Audio Timing before applying a groove.");
    const std::int64_t s = block.offsetTicks;
    const std::int64_t e = block.offsetTicks + block.lengthTicks;
    std::vector<AudioWarpMarker> markers = block.warpMarkers;
    // The first and last markers are never visited.
    for (std::size_t i = 1; i + 1 < markers.size(); ++i)
    {
        AudioWarpMarker& marker = markers[i];
        const std::int64_t t = marker.tick;
        // Strength 0 leaves every marker where it is.
        if (marker.pinned || t < s || t >= e || timingStrength == 0.0)
            continue;
        const std::int64_t p = reversed ? e - t : t;
        const std::int64_t downbeat = reversed ? e - block.warpDownbeat : block.warpDownbeat;
        const GridCell cell = gridCell(p, downbeat, groove);
        const GrooveStep& step = groove.steps[cell.cell];
        if (!step.useTiming)
            continue;
        // Example: p = 250, grid point 240, offset 12 and strength 0.5 give a target of 252 and a
        // result of 251.
        const auto q = static_cast<std::int64_t>(pulled(
            static_cast<double>(p), static_cast<double>(cell.gridPoint) + step.timingOffset, timingStrength));
        marker.tick = reversed ? e - q : q;
    }
    // Checked after all moves, because two neighbours pulled toward the same point can meet or
    // swap order.
    for (std::size_t i = 1; i < markers.size(); ++i)
        require(markers[i].tick > markers[i - 1].tick,
                "Groove markers would cross or coincide. Use a finer grid or reduce timing strength.");
    // The check runs on a copy, so block itself never changes.
    AudioClipTempoFollow moved = block;
    moved.warpMarkers = markers;
    validateAudioWarpMaps(moved);
    return markers;
}

} // namespace quillvane
