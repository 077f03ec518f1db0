/*
 * Folds schedule events one by one into a MidiChaseState, the per-node record of controllers,
 * pitch bend and held notes. Notes live in a 128-entry ring, oldest first, and five per-pitch
 * tables are kept in step with it: a note on or a drop of the oldest entry updates one pitch in
 * place, a single note off rescans one pitch, and sustain release or controllers 120, 121 and 123
 * compact the ring and rebuild every table. The helpers keep the rule that the tables always equal
 * a full rebuild from the list.
 */
#include "engine/realtime/MidiChaseState.h"

#include "engine/schedule/ScheduleEvent.h"

#include <algorithm>

namespace quillvane
{
namespace
{

// Controller 64 is the sustain pedal: values 64 to 127 hold released notes in the list, values
// below 64 let them go.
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

// The per-pitch tables are a function of the list: for each pitch, the velocity and seed of its
// last entry and whether any of its entries is held (with the two counts behind them). Events
// update only the pitches whose entries changed, which gives the same tables as clearing and
// rebuilding them from the whole list after every event.
void rebuildPitchTables(MidiChaseState& state) noexcept
{
    // Walking oldest to newest lets a pitch's last entry set its velocity and seed; entries with
    // pitches outside 0-127 are skipped.
    state.pitchVelocity.fill(0);
    state.pitchHeld.fill(0);
    state.pitchSeed.fill(0);
    state.pitchEntries.fill(0);
    state.pitchHeldEntries.fill(0);
    for (std::int32_t i = 0; i < state.noteCount; ++i)
    {
        const auto& note = state.note(i);
        if (!inMidiRange(note.pitch))
            continue;
        const auto pitch = static_cast<std::size_t>(note.pitch);
        state.pitchVelocity[pitch] = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, 127));
        state.pitchSeed[pitch] = note.seed;
        state.pitchHeld[pitch] = static_cast<std::uint8_t>(state.pitchHeld[pitch] | note.held);
        ++state.pitchEntries[pitch];
        state.pitchHeldEntries[pitch] =
            static_cast<std::uint8_t>(state.pitchHeldEntries[pitch] + (note.held != 0));
    }
}

// The one-pitch form of rebuildPitchTables; a pitch outside 0-127 leaves every table untouched.
void rebuildPitch(MidiChaseState& state, std::int32_t pitch) noexcept
{
    if (!inMidiRange(pitch))
        return;
    std::uint8_t velocity = 0;
    std::uint8_t entries = 0;
    std::uint8_t heldEntries = 0;
    std::int32_t seed = 0;
    for (std::int32_t i = 0; i < state.noteCount; ++i)
    {
        const auto& note = state.note(i);
        if (note.pitch != pitch)
            continue;
        velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, 127));
        seed = note.seed;
        ++entries;
        heldEntries = static_cast<std::uint8_t>(heldEntries + (note.held != 0));
    }
    const auto index = static_cast<std::size_t>(pitch);
    state.pitchVelocity[index] = velocity;
    state.pitchHeld[index] = heldEntries != 0 ? 1 : 0;
    state.pitchSeed[index] = seed;
    state.pitchEntries[index] = entries;
    state.pitchHeldEntries[index] = heldEntries;
}

// Removes the released entries and lays the list out from slot 0 again; gives how many went.
std::int32_t removeReleased(MidiChaseState& state) noexcept
{
    std::array<MidiChaseState::HeldNote, MidiChaseState::maxNotes> kept;
    std::int32_t keptCount = 0;
    for (std::int32_t i = 0; i < state.noteCount; ++i)
        if (state.note(i).held != 0)
            kept[static_cast<std::size_t>(keptCount++)] = state.note(i);
    const std::int32_t removed = state.noteCount - keptCount;
    // With nothing released the ring layout is kept and the caller skips the rebuild.
    if (removed == 0)
        return 0;
    // Example: firstNote 126 and four entries in slots 126, 127, 0 and 1, one of them released,
    // leave three entries in slots 0 to 2 with firstNote 0.
    std::copy(kept.begin(), kept.begin() + keptCount, state.notes.begin());
    state.firstNote = 0;
    state.noteCount = keptCount;
    return removed;
}

// Drops the oldest entry of the list.
void dropOldest(MidiChaseState& state) noexcept
{
    const MidiChaseState::HeldNote oldest = state.note(0);
    // The mask wraps because maxNotes is a power of two: firstNote 127 becomes 0.
    state.firstNote = (state.firstNote + 1) & (MidiChaseState::maxNotes - 1);
    --state.noteCount;
    if (!inMidiRange(oldest.pitch))
        return;
    const auto pitch = static_cast<std::size_t>(oldest.pitch);
    --state.pitchEntries[pitch];
    if (oldest.held != 0)
        --state.pitchHeldEntries[pitch];
    // Held stays set while any remaining entry of the pitch is held.
    state.pitchHeld[pitch] = state.pitchHeldEntries[pitch] != 0 ? 1 : 0;
    if (state.pitchEntries[pitch] == 0)
    {
        // Otherwise the last entry of the pitch, which gives its velocity and seed, is another.
        state.pitchVelocity[pitch] = 0;
        state.pitchSeed[pitch] = 0;
    }
}

} // namespace

// All five fields must match, the held flag included.
bool operator==(const MidiChaseState::HeldNote& a, const MidiChaseState::HeldNote& b) noexcept
{
    return a.pitch == b.pitch && a.velocity == b.velocity && a.identity == b.identity && a.seed == b.seed &&
           a.held == b.held;
}

// Notes are compared by list position, not raw slot, so equal lists at different ring offsets are
// equal; firstNote and the two count tables are not compared.
bool operator==(const MidiChaseState& a, const MidiChaseState& b) noexcept
{
    return a.controllers == b.controllers && a.pitchVelocity == b.pitchVelocity &&
           a.pitchHeld == b.pitchHeld && a.pitchSeed == b.pitchSeed && a.noteCount == b.noteCount &&
           [&a, &b]
    {
        for (std::int32_t i = 0; i < a.noteCount; ++i)
            if (!(a.note(i) == b.note(i)))
                return false;
        return true;
    }() && a.eventsApplied == b.eventsApplied &&
           a.pitchBend == b.pitchBend;
}

void applyEventToChaseState(MidiChaseState& state, const ScheduleEvent& event,
                            const std::int32_t* noteIdentities, const std::uint32_t* noteSeeds,
                            std::size_t noteCount) noexcept
{
    const bool knownNote = event.noteIndex >= 0 && static_cast<std::size_t>(event.noteIndex) < noteCount;
    const auto noteIndex = static_cast<std::size_t>(event.noteIndex);
    // noteIndex is only read when knownNote holds, so a negative index never indexes the tables.
    const std::int32_t identity = knownNote && noteIdentities != nullptr ? noteIdentities[noteIndex] : 0;

    switch (event.type)
    {
        case ScheduleEvent::noteOn:
        {
            if (!inMidiRange(event.number))
                break;
            // A full list evicts its oldest entry first, so the 129th note on replaces the first
            // one.
            if (state.noteCount == MidiChaseState::maxNotes)
                dropOldest(state);
            const std::int32_t seed =
                knownNote && noteSeeds != nullptr ? static_cast<std::int32_t>(noteSeeds[noteIndex]) : 0;
            state.note(state.noteCount++) =
                MidiChaseState::HeldNote { event.number, event.value, identity, seed, 1 };
            // The new entry is the last of its pitch, and held.
            const auto pitch = static_cast<std::size_t>(event.number);
            // Velocities outside 0-127 are kept as given in the list but clamped in the table.
            state.pitchVelocity[pitch] = static_cast<std::uint8_t>(std::clamp(event.value, 0, 127));
            state.pitchSeed[pitch] = seed;
            state.pitchHeld[pitch] = 1;
            ++state.pitchEntries[pitch];
            ++state.pitchHeldEntries[pitch];
            break;
        }
        case ScheduleEvent::pitchBend:
            state.pitchBend = event.value;
            break;
        case ScheduleEvent::controller:
            if (!inMidiRange(event.number))
                break;
            // The value is stored even for controllers 120, 121 and 123, before their handling
            // below.
            state.controllers[static_cast<std::size_t>(event.number)] =
                static_cast<std::int16_t>(event.value);
            // Pedal up: entries released while it was down are removed now.
            if (event.number == sustainController && event.value < 64)
            {
                if (removeReleased(state) != 0)
                    rebuildPitchTables(state);
            }
            else if (event.number == 120 || event.number == 123)
            {
                // Controllers 120 and 123 (all sound off, all notes off) empty the list and set
                // the pedal up.
                state.noteCount = 0;
                state.firstNote = 0;
                state.controllers[sustainController] = 0;
                rebuildPitchTables(state);
            }
            else if (event.number == 121)
            {
                // Controller 121 marks every controller unseen, the pedal included, so released
                // entries go too.
                state.controllers.fill(-1);
                state.pitchBend = MidiChaseState::centreBend;
                if (removeReleased(state) != 0)
                    rebuildPitchTables(state);
            }
            break;
        case ScheduleEvent::noteOff:
        {
            std::int32_t released = 0;
            std::int32_t releasedPitch = -1;
            // Entries are matched by identity, not pitch; a note off whose index is outside the
            // tables has identity 0 and releases every entry with identity 0.
            for (std::int32_t i = 0; i < state.noteCount; ++i)
            {
                auto& note = state.note(i);
                if (note.identity == identity)
                {
                    note.held = 0;
                    ++released;
                    releasedPitch = note.pitch;
                }
            }
            // Only the entries just released can go (with the pedal up nothing else is released), so
            // one released entry touches one pitch.
            const std::int32_t removed = sustainDown(state) ? 0 : removeReleased(state);
            // Example: one entry of pitch 60 released with the pedal up gives released 1 and
            // removed 1, so only pitch 60 is rescanned; with released 0 and removed 0 nothing
            // changes.
            if (released > 1 || removed > released)
                rebuildPitchTables(state);
            else if (released == 1)
                rebuildPitch(state, releasedPitch);
            break;
        }
        default:
            break;
    }

    // Every event counts, ignored ones included, since relocate uses this count as the node's
    // event index.
    ++state.eventsApplied;
}

} // namespace quillvane
