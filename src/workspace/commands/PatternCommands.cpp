/*
 * Implements the pattern commands' note and controller rules as plain functions over vectors, so
 * each runs on a copy of a pattern that is committed afterwards. One whole-number rounding helper
 * serves both the new pattern's start and Quantize, and one velocity clamp serves Humanize and
 * Random Velocity. Every function that edits notes tests the locked flag first, before calling
 * `chosen` or drawing a number. Random Velocity expects its amount to have passed
 * parseRandomVelocityAmount.
 */
#include "workspace/commands/PatternCommands.h"

#include "document/generators/MusicalScales.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>

namespace quillvane::desktop
{
namespace
{

// The pedals a resize lets go of at the new end: sustain, sostenuto and hold.
constexpr std::array<std::int32_t, 3> heldPedals { 64, 66, 69 };
// A pedal whose last value is at or above this counts as down; the same threshold holds for all
// three pedals.
constexpr std::int32_t pedalDown = 64;
// Fixed starting state of the humanize generator; starting from it on every call is what makes the
// result repeat.
constexpr std::uint32_t humanizeSeed = 4660;

// Rounds value / grid to the nearest whole number, halves away from zero, in whole numbers so
// the longest pattern rounds exactly.
std::int64_t nearestMultiple(std::int64_t value, std::int64_t grid)
{
    if (grid <= 0)
        return value;
    // Rounding the magnitude and then restoring the sign makes -120 on a 240 grid become -240,
    // mirroring 120 becoming 240.
    const std::int64_t magnitude = value < 0 ? -value : value;
    // Adding half the grid and truncating sends a remainder of exactly half away from zero.
    const std::int64_t rounded = (magnitude + grid / 2) / grid * grid;
    return value < 0 ? -rounded : rounded;
}

std::int32_t clampVelocity(std::int64_t velocity)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(velocity, 1, 127));
}

} // namespace

std::int64_t newPatternStart(std::int64_t playheadTick) noexcept
{
    // Example: playhead 119 gives (119 + 120) / 240 = 0, so tick 0; playhead 120 gives 240; a
    // negative playhead rounds away from zero and is then clamped to 0.
    return std::max<std::int64_t>(nearestMultiple(playheadTick, newPatternGrid), 0);
}

std::string newPatternName(std::size_t patternCount)
{
    return "Pattern " + std::to_string(patternCount + 1);
}

PatternContent resizedPatternContent(PatternContent content, std::int64_t length)
{
    // Notes go by start (at or after the end); controllers go only when strictly after it, so an
    // event exactly at the new end survives.
    std::erase_if(content.notes, [length](const Note& note) { return note.start >= length; });
    std::erase_if(content.controllers,
                  [length](const ControllerEvent& event) { return event.tick > length; });
    for (const std::int32_t pedal : heldPedals)
    {
        // The pedal's state is the value of its last event in list order, read before the sort
        // below; a pedal with no event counts as up.
        std::int32_t last = 0;
        for (const ControllerEvent& event : content.controllers)
            if (event.controller == pedal)
                last = event.value;
        if (last >= pedalDown)
        {
            ControllerEvent release;
            release.tick = length;
            release.controller = pedal;
            release.value = 0;
            content.controllers.push_back(std::move(release));
        }
    }
    // A stable sort keeps events of equal tick in list order, so an appended release stays after a
    // pedal-down at the same tick.
    std::stable_sort(content.controllers.begin(), content.controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
    for (Note& note : content.notes)
        note.length = std::min(note.length, length - note.start);
    return content;
}

void transposeUnlockedNotes(std::vector<Note>& notes, std::int32_t semitones)
{
    for (Note& note : notes)
        if (!note.locked)
            note.pitch = std::clamp(note.pitch + semitones, 0, 127);
}

void humanizeUnlockedVelocities(std::vector<Note>& notes)
{
    std::uint32_t state = humanizeSeed;
    for (Note& note : notes)
    {
        if (note.locked)
            continue;
        // One linear congruential step; unsigned arithmetic wraps modulo 2^32, and state % 15 - 7
        // gives -7 to +7.
        state = state * 1'664'525u + 1'013'904'223u;
        const auto change = static_cast<std::int64_t>(state % 15u) - 7;
        note.velocity = clampVelocity(static_cast<std::int64_t>(note.velocity) + change);
    }
}

std::optional<int> parseRandomVelocityAmount(const std::string& text)
{
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // On an empty or all-blank text the two searches meet at opposite ends, so first is no earlier
    // than last.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    if (first >= last)
        return std::nullopt;
    auto digits = first;
    bool negative = false;
    if (*digits == '+' || *digits == '-')
    {
        negative = *digits == '-';
        ++digits;
    }
    if (digits == last)
        return std::nullopt;
    int value = 0;
    for (auto it = digits; it != last; ++it)
    {
        if (*it < '0' || *it > '9')
            return std::nullopt;
        // Anything past 32 is refused anyway; the cap only keeps long texts from overflowing.
        value = std::min(value * 10 + (*it - '0'), 1000);
    }
    // A negative number is refused below, except "-0", which yields 0.
    if (negative)
        value = -value;
    if (value < 0 || value > 32)
        return std::nullopt;
    return value;
}

void randomizeVelocities(std::vector<Note>& notes, int amount,
                         const std::function<bool(const Note&, std::size_t)>& chosen,
                         const std::function<int(int)>& draw)
{
    if (amount <= 0)
        return;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        Note& note = notes[i];
        if (note.locked || !chosen(note, i))
            continue;
        // Example: amount 5 draws from [0, 11), so a velocity of 100 lands between 95 and 105
        // before the clamp.
        const int offset = draw(2 * amount + 1);
        note.velocity = clampVelocity(static_cast<std::int64_t>(note.velocity) - amount + offset);
    }
}

void snapNotesToScale(std::vector<Note>& notes, std::int32_t key, std::int32_t scaleId,
                      const std::function<bool(const Note&, std::size_t)>& chosen)
{
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        Note& note = notes[i];
        if (!note.locked && chosen(note, i))
            note.pitch = nearestScalePitch(note.pitch, key, scaleId);
    }
}

void quantizeUnlockedNotes(std::vector<Note>& notes, std::int64_t grid, std::int64_t patternLength)
{
    // Example with grid 240 and length 3840: a start of 120 goes to 240; a start of 3830 rounds to
    // 3840, is pulled back to 3839 and keeps at most one tick. A pattern shorter than two ticks
    // puts every start at 0.
    const std::int64_t latest = patternLength >= 2 ? patternLength - 1 : 0;
    for (Note& note : notes)
    {
        if (note.locked)
            continue;
        note.start = std::clamp<std::int64_t>(nearestMultiple(note.start, grid), 0, latest);
        note.length = std::min(note.length, patternLength - note.start);
    }
}

} // namespace quillvane::desktop
