#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillvane
{

// A monitor session id packs the slot (bits 0-6), the instrument's graph node (bits 7-12) and a
// serial (bits 13-63), so a stale id never matches a reused slot.
[[nodiscard]] constexpr std::size_t midiMonitorSlotOf(std::uint64_t sessionId) noexcept
{
    return static_cast<std::size_t>(sessionId & 0x7FU);
}

[[nodiscard]] constexpr std::int32_t midiMonitorNodeOf(std::uint64_t sessionId) noexcept
{
    return static_cast<std::int32_t>((sessionId >> 7) & 0x3FU);
}

// The message thread's table of open monitor sessions, read by the device thread. A slot's
// fields are written before its id (release) and read after it (acquire), so a reader that sees
// an open id sees the fields that belong to it. Closing swaps the id to 0 and may happen on any
// thread.
class MidiMonitorSessions
{
public:
    static constexpr std::size_t slotCount = 128;
    static constexpr std::uint64_t maxSerial = (std::uint64_t { 1 } << 51) - 1;

    // Message thread. Throws std::runtime_error "Release an existing MIDI monitor before adding
    // another input owner." when all slots are open, "MIDI monitor session limit reached." when
    // the serials are used up.
    std::uint64_t open(std::int32_t instrumentNode, std::int32_t trackIndex, std::int32_t fixedNote,
                       bool ownsInput);
    // Any thread: false for 0 and for ids the slot no longer holds.
    bool close(std::uint64_t sessionId) noexcept;
    void closeAll() noexcept;
    // Any thread: whether the session's slot still holds the id.
    [[nodiscard]] bool holds(std::uint64_t sessionId) const noexcept;
    // Message thread: false when the session is not open.
    bool setInputOwner(std::uint64_t sessionId, bool ownsInput) noexcept;

    // Device thread: the slot's id (acquire), then its fields.
    [[nodiscard]] std::uint64_t idAt(std::size_t slot) const noexcept;
    [[nodiscard]] std::int32_t trackIndexAt(std::size_t slot) const noexcept;
    [[nodiscard]] std::int32_t fixedNoteAt(std::size_t slot) const noexcept;
    [[nodiscard]] bool ownsInputAt(std::size_t slot, std::uint64_t sessionId) const noexcept;

    // Tests only: the serial the next session receives.
    void setNextSerial(std::uint64_t serial) noexcept { nextSerial = serial; }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> id { 0 };
        std::atomic<std::int32_t> trackIndex { -1 };
        std::atomic<std::int32_t> fixedNote { -1 };
        std::atomic<std::uint64_t> inputOwner { 0 };
    };

    std::array<Slot, slotCount> slots;
    std::uint64_t nextSerial = 1;
};

// Whether an event may travel to a session: every field within its MIDI range, a channel
// pressure with number 0, a program change with value 0, a finite time that is not negative.
[[nodiscard]] bool isValidLiveMidiEvent(const LiveMidiEvent& event) noexcept;

// The clock a due time is compared with when an event is posted.
struct MidiDueClock
{
    bool streaming = false;
    // The device time of the latest position snapshot, and whether the device clock follows the
    // high-resolution clock.
    double snapshotDeviceTime = 0.0;
    bool followsHighResolutionClock = false;
    double snapshotAgeSeconds = 0.0;
    // The high-resolution millisecond counter in seconds.
    double highResolutionNow = 0.0;
};

inline constexpr double midiMonitorMaxLeadSeconds = 2.0;

// Whether an event's due time lies no more than two seconds ahead of the clock it is compared
// with; time 0 is always due at once.
[[nodiscard]] bool isDueWithinReach(double time, const MidiDueClock& clock) noexcept;

} // namespace quillvane
