#pragma once

#include "engine/realtime/MidiHistoryRecord.h"
#include "platform/ZeroedArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

// A fixed ring of history records with one writer (the audio thread) and one reader (the
// message thread). The writer copies a record into its slot before it publishes the new write
// counter (release); the reader loads the write counter (acquire) before it copies, and publishes
// the read counter only after copying. A full ring refuses the record: unread records are never
// overwritten.
//
// Writer side (append): no locks, no allocation, no I/O. The slots are allocated once, here.
class MidiHistoryRing
{
public:
    static constexpr std::size_t capacity = 65536;

    MidiHistoryRing();

    // Writer: false, and nothing written, when `capacity` records are unread.
    [[nodiscard]] bool append(const MidiHistoryRecord& record) noexcept;

    // Reader: every unread record, oldest first; records written meanwhile stay for the next call.
    [[nodiscard]] std::vector<MidiHistoryRecord> takeAll();
    // Reader: hands every unread record to `reader` where it lies, in at most two runs (the ring
    // wraps), and returns how many. Nothing is copied or allocated, so a full ring drains in the
    // time the reader needs. Each run counts as read once the reader returns or throws (a run is
    // never handed over twice); records written meanwhile stay for the next call.
    std::size_t drain(const MidiHistoryReader& reader);

    [[nodiscard]] std::uint64_t writeCounter() const noexcept;
    [[nodiscard]] std::uint64_t readCounter() const noexcept;

private:
    platform::ZeroedArray<MidiHistoryRecord> slots;
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> read { 0 };
};

} // namespace quillvane
