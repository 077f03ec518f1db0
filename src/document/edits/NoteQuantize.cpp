/*
 * Moves pattern notes toward a grid by a strength from 0 to 1. The request is checked first, and
 * then each unlocked note when it is reached. Every mode rounds to the nearest grid tick, pulls
 * the value toward it by the strength and clamps the note into the pattern. The notes arrive by
 * value, so a throw leaves the caller's vector unchanged.
 */
#include "document/edits/NoteQuantize.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int64_t maxQuantizePatternLength = 268'435'455;

// Nearest integer, halves away from zero.
std::int64_t roundToTick(double value)
{
    return std::llround(value);
}

std::int64_t nearestGridTick(std::int64_t tick, std::int64_t grid)
{
    // Example: with grid 240, tick 130 gives 0.54, which rounds to 1, so 240; tick 120 gives
    // exactly 0.5, which rounds away from zero to 240.
    return grid * roundToTick(static_cast<double>(tick) / static_cast<double>(grid));
}

std::int64_t pulled(std::int64_t from, std::int64_t target, double strength)
{
    // Example: pulling from 130 toward 240 at strength 0.5 moves 55 ticks, to 185; strength 1
    // lands on the target.
    return from + roundToTick(static_cast<double>(target - from) * strength);
}

// A quantized length must keep the note inside the pattern and at least one tick long.
std::int64_t fittedLength(std::int64_t length, std::int64_t start, std::int64_t patternLength)
{
    // Example: pattern length 1920, start 1800 and length 200 give 120. Because start is below the
    // pattern length, this cut is never under one tick.
    if (length > patternLength - start)
        return patternLength - start;
    return length <= 0 ? 1 : length;
}

} // namespace

std::vector<Note> quantizeNotes(std::vector<Note> notes, std::int64_t patternLength,
                                const NoteQuantizeOptions& options)
{
    const bool validRequest = patternLength >= 1 && patternLength <= maxQuantizePatternLength &&
                              options.grid >= 1 && options.grid <= patternLength &&
                              std::isfinite(options.strength) && options.strength >= 0.0 &&
                              options.strength <= 1.0;
    if (!validRequest)
        throw std::invalid_argument("Choose a valid quantize grid, strength and pattern length.");
    if (options.mode != NoteQuantizeMode::start && options.mode != NoteQuantizeMode::end &&
        options.mode != NoteQuantizeMode::length)
        throw std::invalid_argument("Choose start, end or length quantization.");
    // Strength 0 returns before the per-note checks, so invalid notes are not reported then.
    if (options.strength == 0.0)
        return notes;

    for (auto& note : notes)
    {
        if (note.locked)
            continue;
        const bool validNote = note.start >= 0 && note.start < patternLength && note.length >= 1 &&
                               note.length <= patternLength - note.start &&
                               note.swingOffset >= -ticksPerQuarterNote &&
                               note.swingOffset <= ticksPerQuarterNote;
        if (!validNote)
            throw std::invalid_argument("Repair the invalid source note before quantizing.");

        switch (options.mode)
        {
            case NoteQuantizeMode::start:
            {
                const auto start =
                    pulled(note.start, nearestGridTick(note.start, options.grid), options.strength);
                // The note must still end inside the pattern and start at 0 or later; the swing
                // offset is cleared in this mode only.
                note.start = std::max<std::int64_t>(0, std::min(start, patternLength - note.length));
                note.swingOffset = 0;
                break;
            }
            case NoteQuantizeMode::end:
            {
                const auto end = note.start + note.length;
                // Example: start 100, length 10 (end 110), grid 240 and strength 1 snap the end to
                // 0, giving length -100, which fittedLength raises to 1.
                const auto length =
                    note.length + (pulled(end, nearestGridTick(end, options.grid), options.strength) - end);
                note.length = fittedLength(length, note.start, patternLength);
                break;
            }
            case NoteQuantizeMode::length:
            {
                // Example: length 100 with grid 240 and strength 1 rounds to zero grid steps,
                // which fittedLength raises to one tick.
                const auto length =
                    pulled(note.length, nearestGridTick(note.length, options.grid), options.strength);
                note.length = fittedLength(length, note.start, patternLength);
                break;
            }
        }
    }
    return notes;
}

} // namespace quillvane
