/*
 * Holds one session's device-thread state: held notes and velocities per row, sustain per row and
 * a short controller history. reset clears it for a new session, and remember adds to the history
 * that controllerHistory exposes.
 */
#include "engine/monitor/MidiMonitorSlotState.h"

namespace quillvane
{

void MidiMonitorSlotState::reset(std::uint64_t sessionId, std::int32_t node) noexcept
{
    id = sessionId;
    instrumentNode = node;
    ownsInput = false;
    for (auto& row : held)
        row.fill(noteOff);
    for (auto& row : velocity)
        row.fill(0);
    sustainDown.fill(false);
    // The entries past the count are never read; only the count needs clearing.
    controllerCount = 0;
    controllerOverflow = false;
    programChangeSeen = false;
}

void MidiMonitorSlotState::remember(std::uint32_t number, std::int32_t value, bool isPitchBend) noexcept
{
    // Controllers 96 and 97 are steps that add up, so each one is kept instead of merged.
    const bool dataStep = !isPitchBend && (number == 96 || number == 97);
    if (controllerCount > 0 && !dataStep)
    {
        MidiControllerEntry& last = controllers[controllerCount - 1];
        // A repeat of the last controller only replaces its value: CC7 100, CC7 90 leaves one
        // entry of 90, while CC7, CC10, CC7 leaves three.
        if (last.isPitchBend == isPitchBend && (isPitchBend || last.number == number))
        {
            last.value = value;
            return;
        }
    }
    // Once full, the overflow flag stays set until reset and later entries are dropped.
    if (controllerCount >= maxControllerEntries)
    {
        controllerOverflow = true;
        return;
    }
    // Pitch bend is stored with number 0.
    controllers[controllerCount++] = { isPitchBend ? 0U : number, value, isPitchBend };
}

bool MidiMonitorSlotState::anyRowHolds(std::int32_t note) const noexcept
{
    for (const auto& row : held)
        if (row[static_cast<std::size_t>(note)] != noteOff)
            return true;
    return false;
}

std::span<const MidiControllerEntry> MidiMonitorSlotState::controllerHistory() const noexcept
{
    // The span covers only the entries below the count.
    return { controllers.data(), static_cast<std::size_t>(controllerCount) };
}

} // namespace quillvane
