#pragma once

#include "engine/realtime/LiveMidiEvent.h"
#include "engine/realtime/MidiHistoryRecord.h"
#include "engine/realtime/MidiHistoryRing.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillvane
{

inline constexpr std::size_t midiMonitorSlotCount = 128;
inline constexpr std::size_t midiSourceChannelRows = 17;

// One remembered controller or pitch-bend value of a monitor session.
struct MidiControllerEntry
{
    std::uint32_t number = 0; // 0 for pitch bend
    std::int32_t value = 0;
    bool isPitchBend = false;
};

// Held-note state of one row: 0 off, 1 held, 2 released while the row's sustain is down.
using MidiHeldNoteRows = std::array<std::array<std::uint8_t, 128>, midiSourceChannelRows>;

// What the history needs to know of one monitor session slot to open a section: its id (0 for an
// empty slot), whether its events belong to the running take, the state a reader must be seeded
// with, and the flags that say that state is incomplete. Views only: the slot owns the data.
struct MidiHistorySessionView
{
    std::uint64_t sessionId = 0;
    bool takeDestination = false;
    bool controllerHistoryOverflowed = false;
    bool programChangeSeen = false;
    std::int32_t instrumentChannel = 1;
    std::span<const MidiControllerEntry> controllers;
    const MidiHeldNoteRows* heldState = nullptr;
    const MidiHeldNoteRows* velocities = nullptr;
};

// What the render core knows at a sub-block: the values that make up a history section's key and
// the sub-block's clocks.
struct MidiHistorySubBlock
{
    bool scheduleInstalled = false;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::uint64_t seekGeneration = 0;
    std::uint64_t takeId = 0;
    bool transportRunning = false;
    bool countInActive = false;
    bool loopEnabled = false;
    std::int64_t loopStartSample = 0;
    std::int64_t loopEndSample = 0;
    std::int64_t positionSamples = 0;
    double quarterNotePosition = 0.0;
    // The device time of the sub-block, stamped on seed events.
    double deviceTime = 0.0;
};

// The audio thread's side of the realtime MIDI history: it groups what the monitor sessions
// receive into sections (one stretch of performance under an unchanged transport and routing
// situation), opens each with a snapshot of every session's controllers and held notes, and
// turns a full ring into an `Overflow` marker followed by a fresh section instead of a silent gap.
//
// Audio thread side (everything but setOwner, takeRecords and drainRecords): no locks, no allocation, no I/O.
class MidiHistoryWriter
{
public:
    explicit MidiHistoryWriter(double sampleRate);

    // Message thread: 0 detaches; a change takes effect at the next sub-block.
    void setOwner(std::uint64_t ownerId) noexcept;
    [[nodiscard]] std::uint64_t owner() const noexcept;

    // Message thread: every unread record, oldest first.
    [[nodiscard]] std::vector<MidiHistoryRecord> takeRecords();
    // Message thread: every unread record handed to `reader` in place (MidiHistoryRing::drain).
    std::size_t drainRecords(const MidiHistoryReader& reader);

    // Audio thread: the render core's clocks, stamped on the records made from now on.
    void setClocks(std::uint64_t framesRendered, double performanceClock) noexcept;
    // Audio thread: the engine's rate, which a load may change.
    void setSampleRate(double rate) noexcept { sampleRate = rate; }
    // Audio thread, once a sub-block has advanced: where it ended, which the next sub-block
    // compares against (a backwards move cuts the section) and the clock and end records carry.
    void finishSubBlock(std::int64_t positionSamples, double quarterNotePosition) noexcept;

    [[nodiscard]] bool append(const MidiHistoryRecord& record) noexcept;
    [[nodiscard]] MidiHistoryRecord makeRecord(MidiHistoryRecordKind kind) const noexcept;
    void recordEvent(const LiveMidiEvent& event, std::uint64_t sessionId, bool heard, bool seed,
                     bool takeDestination) noexcept;
    void updateSection(const MidiHistorySubBlock& subBlock,
                       std::span<const MidiHistorySessionView> sessions) noexcept;
    void closeSection() noexcept;
    // End of a device callback: lets a reader advance its notion of now when nobody plays.
    void appendClock() noexcept;

    [[nodiscard]] const MidiHistoryRing& ring() const noexcept { return records; }
    [[nodiscard]] bool overflowed() const noexcept { return overflow; }
    [[nodiscard]] std::uint64_t openSection() const noexcept { return openSectionId; }
    [[nodiscard]] std::uint64_t nextSection() const noexcept { return sectionCounter; }

private:
    struct Key
    {
        std::uint64_t ownerId = 0;
        std::uint64_t graphIdentity = 0;
        std::uint64_t scheduleGeneration = 0;
        std::uint64_t seekGeneration = 0;
        std::uint64_t takeId = 0;
        bool transportRunning = false;
        bool countInActive = false;
        bool loopEnabled = false;
        std::int64_t loopStartSample = 0;
        std::int64_t loopEndSample = 0;
        std::array<std::uint64_t, midiMonitorSlotCount> sessionIds {};
    };

    [[nodiscard]] bool keyChanged(const MidiHistorySubBlock& subBlock,
                                  std::span<const MidiHistorySessionView> sessions,
                                  std::uint64_t ownerId) const noexcept;
    void takeKey(const MidiHistorySubBlock& subBlock, std::span<const MidiHistorySessionView> sessions,
                 std::uint64_t ownerId) noexcept;
    void openNewSection(const MidiHistorySubBlock& subBlock,
                        std::span<const MidiHistorySessionView> sessions) noexcept;
    void seedSession(const MidiHistorySessionView& session, bool captured, double deviceTime) noexcept;
    void storeEndOfSubBlock(const MidiHistorySubBlock& subBlock) noexcept;

    MidiHistoryRing records;
    std::atomic<std::uint64_t> historyOwnerId { 0 };
    double sampleRate;
    bool overflow = false;
    std::uint64_t sectionCounter = 1;
    std::uint64_t openSectionId = 0;
    Key key;
    std::int64_t endPositionSamples = 0;
    double endQuarterNotePosition = 0.0;
    double currentQuarterNotePosition = 0.0;
    std::uint64_t framesRendered = 0;
    double performanceClock = 0.0;
};

} // namespace quillvane
