#pragma once

#include "engine/realtime/MidiHistoryWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillvane
{

// The device thread's state of one monitor session: which notes each source channel holds, the
// rows' sustain pedals, and the controllers a reader needs to rebuild the session's sound. It is
// rebuilt whenever its slot's session id changes and lives in preallocated engine memory.
struct MidiMonitorSlotState
{
    static constexpr std::size_t maxControllerEntries = 1024;
    static constexpr std::uint8_t noteOff = 0;
    static constexpr std::uint8_t noteHeld = 1;
    static constexpr std::uint8_t noteSustained = 2; // released while the row's sustain is down

    std::uint64_t id = 0;
    std::int32_t instrumentNode = -1;
    bool ownsInput = false;
    MidiHeldNoteRows held {};
    MidiHeldNoteRows velocity {};
    std::array<bool, midiSourceChannelRows> sustainDown {};
    std::array<MidiControllerEntry, maxControllerEntries> controllers {};
    std::uint64_t controllerCount = 0;
    bool controllerOverflow = false;
    bool programChangeSeen = false;

    // Audio thread.
    void reset(std::uint64_t sessionId, std::int32_t node) noexcept;
    // Appends a controller or pitch-bend value, or overwrites the last entry when it is the same
    // controller (data increment and decrement always append); a full history sets the overflow
    // flag instead.
    void remember(std::uint32_t number, std::int32_t value, bool isPitchBend) noexcept;
    [[nodiscard]] bool anyRowHolds(std::int32_t note) const noexcept;
    [[nodiscard]] std::span<const MidiControllerEntry> controllerHistory() const noexcept;
};

} // namespace quillvane
