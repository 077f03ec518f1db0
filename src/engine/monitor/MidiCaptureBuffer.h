#pragma once

#include "engine/realtime/LiveMidiEvent.h"
#include "platform/ZeroedArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

enum class MidiCaptureRecordKind : std::uint32_t
{
    takeStart = 0, // the first pass's start
    event = 1,
    takeEnd = 2,
    passStart = 3, // pass 2 or later
    passEnd = 4,
};

// One record of what a MIDI take captured, as the device thread stamped it.
struct MidiCaptureRecord
{
    MidiCaptureRecordKind kind = MidiCaptureRecordKind::event;
    std::uint64_t takeId = 0;
    std::uint64_t deviceSampleClock = 0;
    LiveMidiEvent event; // the default event for markers
    double deviceTime = 0.0;
    double quarterNotePosition = 0.0;
    // Events that changed what sounds, and markers; 0 for raw input that did not.
    bool heard = true;
    std::uint64_t sessionId = 0; // 0 for markers
    std::uint32_t passIndex = 0;
    bool complete = false; // pass ends only

    friend bool operator==(const MidiCaptureRecord&, const MidiCaptureRecord&) = default;
};

// The take id and what has happened to it, as last published by the device thread.
struct MidiTakeState
{
    static constexpr std::uint32_t started = 1;
    static constexpr std::uint32_t finished = 2;
    static constexpr std::uint32_t failed = 4;
    static constexpr std::uint32_t clockInterrupted = 8;

    std::uint64_t takeId = 0;
    std::uint32_t bits = 0;

    friend bool operator==(const MidiTakeState&, const MidiTakeState&) = default;
};

// The take state in one atomic word (take id above the four bits), so that a reader on another
// thread never sees the bits of one take with the id of another.
class PublishedMidiTakeState
{
public:
    static constexpr std::uint64_t maxTakeId = (std::uint64_t { 1 } << 60) - 1;

    // Device thread: a new take with no bits.
    void reset(std::uint64_t takeId) noexcept;
    // Device thread: the bits only grow during a take.
    void add(std::uint32_t bits) noexcept;
    [[nodiscard]] MidiTakeState load() const noexcept;

private:
    std::atomic<std::uint64_t> word { 0 };
};

// The records of a take on their way from the device thread (single writer) to the message
// thread (single reader). The writer copies a record before it publishes the write index; the
// reader copies the records before it publishes the read index. A full buffer refuses a record
// instead of overwriting one, and keeps the last place for the take-end marker so a take can
// always be marked as ended.
//
// Writer side: no locks, no allocation, no I/O.
class MidiCaptureBuffer
{
public:
    static constexpr std::size_t capacity = 65536;

    MidiCaptureBuffer();

    // Device thread: false, with the failed bit set (unless the take had already failed, when an
    // event record is simply refused), when the record does not fit.
    bool write(const MidiCaptureRecord& record, PublishedMidiTakeState& takeState) noexcept;
    // Message thread: every waiting record, oldest first.
    [[nodiscard]] std::vector<MidiCaptureRecord> drain();

    [[nodiscard]] std::uint64_t unread() const noexcept;

private:
    platform::ZeroedArray<MidiCaptureRecord> records;
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> read { 0 };
};

} // namespace quillvane
