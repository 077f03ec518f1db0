#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillvane
{

// One sounding audition as a slot word holds it: node (bits 0-5), pitch (6-12), velocity
// (13-19) and session id (20-63).
struct NoteAudition
{
    std::int32_t node = 0;
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    std::uint64_t sessionId = 0;

    [[nodiscard]] static NoteAudition unpack(std::uint64_t word) noexcept;
    [[nodiscard]] std::uint64_t pack() const noexcept;

    friend bool operator==(const NoteAudition&, const NoteAudition&) = default;
};

// The auditions the message thread has started, one 64-bit word per slot (0: free). The device
// thread reads each word once per callback, so a change sounds from the next callback on.
class NoteAuditionSlots
{
public:
    static constexpr std::size_t slotCount = 128;
    static constexpr std::uint64_t sessionLimit = std::uint64_t { 1 } << 44;

    // Throws std::invalid_argument "Audition pitch and velocity must be valid MIDI values." for a
    // pitch outside 0-127 or a velocity outside 1-127.
    static void checkNote(std::int32_t pitch, std::int32_t velocity);

    // Message thread: takes the lowest free slot. Throws std::runtime_error "Release some audition
    // notes before playing more than 128 voices." when none is free and "The audition session
    // identity limit was reached." when the ids are used up (the counter advances even then).
    std::uint64_t start(std::int32_t node, std::int32_t pitch, std::int32_t velocity);
    // Message thread: clears the first slot with this session; 0 and unknown ids do nothing.
    void stop(std::uint64_t sessionId) noexcept;
    void stopAll() noexcept;

    // Any thread.
    [[nodiscard]] std::uint64_t wordAt(std::size_t slot) const noexcept;

    // Tests only: the id the next audition receives.
    void setNextSession(std::uint64_t session) noexcept { nextSession = session; }

private:
    std::array<std::atomic<std::uint64_t>, slotCount> slots {};
    std::uint64_t nextSession = 1;
};

} // namespace quillvane
