#pragma once

#include <array>
#include <cstdint>

namespace quillvane
{

struct ScheduleEvent;

// The MIDI state in force for one node at one position: controller values, the notes sounding or
// held by the sustain pedal, and the pitch bend. Playback that starts, jumps or loops anywhere
// sends this state to the node's instrument so it sounds as if it had played from the start.
//
// A fixed-size value: copying it or applying an event never allocates, locks or does I/O, so the
// audio thread may do both inside its callback.
struct MidiChaseState
{
    static constexpr int maxNotes = 128;
    static constexpr std::int32_t centreBend = 8192;

    struct HeldNote
    {
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        std::int32_t identity = 0;
        std::int32_t seed = 0;
        std::uint8_t held = 0; // clear: released, listed only while the sustain pedal is down
    };

    MidiChaseState() noexcept { controllers.fill(-1); }

    [[nodiscard]] HeldNote& note(std::int32_t index) noexcept
    {
        return notes[static_cast<std::size_t>((firstNote + index) & (maxNotes - 1))];
    }
    [[nodiscard]] const HeldNote& note(std::int32_t index) const noexcept
    {
        return notes[static_cast<std::size_t>((firstNote + index) & (maxNotes - 1))];
    }

    // -1 = not seen since the start.
    std::array<std::int16_t, 128> controllers {};
    // Per pitch, rebuilt from the list after every event: the velocity and seed of a sounding
    // note of that pitch, and whether some entry of that pitch is still held.
    std::array<std::uint8_t, 128> pitchVelocity {};
    std::array<std::uint8_t, 128> pitchHeld {};
    std::array<std::int32_t, 128> pitchSeed {};
    // The held-note list, oldest first: entry i is note(i), for i below noteCount. Kept as a
    // ring so that dropping the oldest entry of a full list moves nothing.
    std::array<HeldNote, maxNotes> notes {};
    std::int32_t firstNote = 0;
    std::int32_t noteCount = 0;
    // Per pitch, how many entries of the list have it and how many of those are held; they let
    // a dropped or added entry update the tables above without a scan of the list.
    std::array<std::uint8_t, 128> pitchEntries {};
    std::array<std::uint8_t, 128> pitchHeldEntries {};
    std::uint64_t eventsApplied = 0;
    std::int32_t pitchBend = centreBend;

    friend bool operator==(const MidiChaseState& a, const MidiChaseState& b) noexcept;
};

bool operator==(const MidiChaseState::HeldNote& a, const MidiChaseState::HeldNote& b) noexcept;

// Folds one event of a node's schedule into the state. The note on or note off takes its
// identity and seed from the track's note tables (noteIdentities and noteSeeds, noteCount
// entries each); an index outside them reads as identity and seed 0. Out-of-range pitches and
// controller numbers change nothing but the count of applied events.
void applyEventToChaseState(MidiChaseState& state, const ScheduleEvent& event,
                            const std::int32_t* noteIdentities, const std::uint32_t* noteSeeds,
                            std::size_t noteCount) noexcept;

} // namespace quillvane
