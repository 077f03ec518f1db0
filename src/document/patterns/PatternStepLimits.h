/*
 * Holds the limits and value checks shared by the step and bar edits of a pattern, along with the
 * messages those edits throw when a check fails. The predicates only report whether a value is in
 * range; the callers decide which message to throw.
 */
#pragma once

#include "document/model/MidiEvents.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Limits and value rules shared by the step and bar edits of a pattern.
namespace quillvane::pattern_steps
{

// This is 120,000 × 960, where 960 ticks is the quarter note given for maxGrid.
inline constexpr std::int64_t maxLength = 115'200'000; // 120,000 quarter notes
// validateSteps compares notes and controllers summed against this, not each list on its own.
inline constexpr std::size_t maxEvents = 1'000'000;    // notes plus controllers
inline constexpr std::size_t maxBars = 65'536;
inline constexpr std::int64_t maxGrid = 960; // one quarter note
// PatternBar::stepCount refuses a bar whose step count at the chosen grid passes this.
inline constexpr std::int64_t maxStepsInBar = 4'096;

inline bool isValidLength(std::int64_t length) noexcept
{
    return length >= 1 && length <= maxLength;
}

inline bool isValidGrid(std::int64_t grid) noexcept
{
    return grid >= 1 && grid <= maxGrid;
}

inline bool isMidiValue(std::int32_t value) noexcept
{
    return value >= 0 && value <= 127;
}

inline bool isValidVelocity(std::int32_t velocity) noexcept
{
    // Unlike isMidiValue, zero is refused: a step velocity runs from 1 to 127.
    return velocity >= 1 && velocity <= 127;
}

// Pitch, velocity, probability and repeat count of a step.
inline bool hasValidStepValues(const Note& note) noexcept
{
    // The finiteness check comes first, so a NaN probability fails instead of slipping through the
    // comparisons. Ratchets must be from 1 to 16.
    return isMidiValue(note.pitch) && isValidVelocity(note.velocity) && std::isfinite(note.probability) &&
           note.probability >= 0.0f && note.probability <= 1.0f && note.ratchets >= 1 && note.ratchets <= 16;
}

inline bool isValidController(const ControllerEvent& controller, std::int64_t lastTick) noexcept
{
    // lastTick is inclusive, and validateSteps passes the pattern length, so a controller exactly
    // at the pattern's end is accepted.
    return controller.tick >= 0 && controller.tick <= lastTick && isMidiValue(controller.controller) &&
           isMidiValue(controller.value);
}

inline constexpr const char* lengthMessage =
    "Pattern length must be between one tick and 120,000 quarter notes.";
inline constexpr const char* gridMessage = "Use a step grid of one quarter note or shorter.";
inline constexpr const char* pitchMessage = "Choose a valid MIDI pitch.";
inline constexpr const char* velocityMessage = "Use a step velocity between 1 and 127.";
inline constexpr const char* stepValuesMessage =
    "A step has invalid pitch, velocity, probability or repeat count.";
inline constexpr const char* missingBarMessage = "Choose an existing pattern bar.";
inline constexpr const char* invalidBarMessage = "Choose a valid pattern bar.";
inline constexpr const char* tooManyStepsMessage = "This bar has too many steps. Choose a coarser grid.";

} // namespace quillvane::pattern_steps
