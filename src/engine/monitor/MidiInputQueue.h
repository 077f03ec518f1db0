#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillvane
{

enum class MidiInputEntryKind : std::int32_t
{
    event = 0,
    startTake = 1,
    stopTake = 2,
};

// What travels through the input queue: a live event for a monitor session, or a take command.
struct MidiInputEntry
{
    MidiInputEntryKind kind = MidiInputEntryKind::event;
    std::uint64_t sessionId = 0;
    LiveMidiEvent event;
    std::uint64_t takeId = 0;
    std::uint64_t latencyGeneration = 0;
    // Start commands only: the audio capture prepared for the take; owned by the take's starter.
    void* pendingAudioCapture = nullptr;
};

enum class MidiInputPushResult
{
    pushed,
    // Every entry holds unread data: nothing was overwritten.
    full,
    // Other producers kept winning the claim; the queue itself had room.
    contended,
};

// The bounded queue that carries live MIDI and take commands from any number of producer threads
// (MIDI inputs, the message thread) to the device thread. Each entry carries a sequence number:
// entry i starts at i; a producer claims it with a compare-and-swap of the write index when the
// number equals the index, then publishes the payload by storing index + 1; the consumer reads
// it when the number is read index + 1 and hands it back for the next lap by storing
// read index + capacity.
//
// Producers never wait: a push gives up after a bounded number of lost claims. The consumer side
// (peek, pop) runs on the device thread: no locks, no allocation, no I/O.
class MidiInputQueue
{
public:
    static constexpr std::size_t capacity = 2048;
    static constexpr int maxPushAttempts = 64;

    MidiInputQueue();

    // Any thread.
    MidiInputPushResult push(const MidiInputEntry& entry) noexcept;

    // Device thread: the oldest entry when it is published, else nullptr.
    [[nodiscard]] const MidiInputEntry* peek() const noexcept;
    // Device thread: hands the entry peek returned back to the producers.
    void pop() noexcept;

    [[nodiscard]] std::uint64_t writeIndex() const noexcept;
    [[nodiscard]] std::uint64_t readIndex() const noexcept;

    // Tests only: makes every claim fail as if another producer had just won it.
    void simulateContention(bool on) noexcept;

private:
    struct Cell
    {
        std::atomic<std::uint64_t> sequence { 0 };
        MidiInputEntry entry;
    };

    std::unique_ptr<Cell[]> cells;
    alignas(64) std::atomic<std::uint64_t> written { 0 };
    alignas(64) std::atomic<std::uint64_t> read { 0 };
    std::atomic<bool> contentionForced { false };
};

} // namespace quillvane
