#include "engine/realtime/MidiChaseState.h"

#include "engine/schedule/ScheduleEvent.h"

#include <algorithm>

namespace quillvane
{
namespace
{

constexpr int sustainController = 64;

bool inMidiRange(std::int32_t value) noexcept
{
    return value >= 0 && value < 128;
}

bool sustainDown(const MidiChaseState& state) noexcept
{
    // -1 (never seen) counts as up.
    return state.controllers[sustainController] >= 64;
}

void removeReleased(MidiChaseState& state) noexcept
{
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < state.noteCount; ++i)
        if (state.notes[static_cast<std::size_t>(i)].held != 0)
            state.notes[static_cast<std::size_t>(kept++)] = state.notes[static_cast<std::size_t>(i)];
    state.noteCount = kept;
}

void rebuildPitchTables(MidiChaseState& state) noexcept
{
    state.pitchVelocity.fill(0);
    state.pitchHeld.fill(0);
    state.pitchSeed.fill(0);
    for (std::int32_t i = 0; i < state.noteCount; ++i)
    {
        const auto& note = state.notes[static_cast<std::size_t>(i)];
        if (!inMidiRange(note.pitch))
            continue;
        const auto pitch = static_cast<std::size_t>(note.pitch);
        state.pitchVelocity[pitch] = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, 127));
        state.pitchSeed[pitch] = note.seed;
        state.pitchHeld[pitch] = static_cast<std::uint8_t>(state.pitchHeld[pitch] | note.held);
    }
}

} // namespace

bool operator==(const MidiChaseState::HeldNote& a, const MidiChaseState::HeldNote& b) noexcept
{
    return a.pitch == b.pitch && a.velocity == b.velocity && a.identity == b.identity && a.seed == b.seed &&
           a.held == b.held;
}

bool operator==(const MidiChaseState& a, const MidiChaseState& b) noexcept
{
    return a.controllers == b.controllers && a.pitchVelocity == b.pitchVelocity &&
           a.pitchHeld == b.pitchHeld && a.pitchSeed == b.pitchSeed && a.noteCount == b.noteCount &&
           std::equal(a.notes.begin(), a.notes.begin() + a.noteCount, b.notes.begin()) &&
           a.eventsApplied == b.eventsApplied && a.pitchBend == b.pitchBend;
}

void applyEventToChaseState(MidiChaseState& state, const ScheduleEvent& event,
                            const std::int32_t* noteIdentities, const std::uint32_t* noteSeeds,
                            std::size_t noteCount) noexcept
{
    const bool knownNote = event.noteIndex >= 0 && static_cast<std::size_t>(event.noteIndex) < noteCount;
    const auto noteIndex = static_cast<std::size_t>(event.noteIndex);
    const std::int32_t identity = knownNote && noteIdentities != nullptr ? noteIdentities[noteIndex] : 0;

    switch (event.type)
    {
        case ScheduleEvent::noteOn:
            if (!inMidiRange(event.number))
                break;
            if (state.noteCount == MidiChaseState::maxNotes)
            {
                std::copy(state.notes.begin() + 1, state.notes.end(), state.notes.begin());
                --state.noteCount;
            }
            state.notes[static_cast<std::size_t>(state.noteCount++)] = MidiChaseState::HeldNote {
                event.number, event.value, identity,
                knownNote && noteSeeds != nullptr ? static_cast<std::int32_t>(noteSeeds[noteIndex]) : 0, 1
            };
            break;
        case ScheduleEvent::pitchBend:
            state.pitchBend = event.value;
            break;
        case ScheduleEvent::controller:
            if (!inMidiRange(event.number))
                break;
            state.controllers[static_cast<std::size_t>(event.number)] =
                static_cast<std::int16_t>(event.value);
            if (event.number == sustainController && event.value < 64)
            {
                removeReleased(state);
            }
            else if (event.number == 120 || event.number == 123)
            {
                state.noteCount = 0;
                state.controllers[sustainController] = 0;
            }
            else if (event.number == 121)
            {
                state.controllers.fill(-1);
                state.pitchBend = MidiChaseState::centreBend;
                removeReleased(state);
            }
            break;
        case ScheduleEvent::noteOff:
            for (std::int32_t i = 0; i < state.noteCount; ++i)
                if (state.notes[static_cast<std::size_t>(i)].identity == identity)
                    state.notes[static_cast<std::size_t>(i)].held = 0;
            if (!sustainDown(state))
                removeReleased(state);
            break;
        default:
            break;
    }

    rebuildPitchTables(state);
    ++state.eventsApplied;
}

} // namespace quillvane
