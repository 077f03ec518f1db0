#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quillvane
{

inline constexpr std::int32_t maxInputRoutes = 64;

// The realtime form of the input routes: graph node and positions in the enabled input list.
struct InputRouteEntry
{
    std::int32_t node = -1;
    std::int32_t first = -1;
    std::int32_t second = -1; // -1: mono
    bool monitor = false;
};

struct InputRouteTable
{
    std::array<InputRouteEntry, maxInputRoutes> entries {};
    std::int32_t count = 0;
    std::uint64_t generation = 0;
};

// Input route flags the audio thread reports per live entry.
inline constexpr std::uint32_t inputUnavailable = 1;
inline constexpr std::uint32_t inputInvalidSamples = 2;
inline constexpr std::uint32_t inputTrackLockedOrFrozen = 4;

// Hands route tables to the audio thread through three slots (0 free, 1 being written,
// 2 published, 3 being read). The writer takes the first free or still unread slot; the audio
// thread takes the newest published one and frees it as soon as it has copied it, so the
// message thread never waits and the audio thread never allocates.
class InputRouteMailbox
{
public:
    // msg: false when every slot is being written or read.
    bool publish(const InputRouteTable& table) noexcept;
    // audio: copies the newest published table into `live`; true when it did (statuses cleared).
    bool take() noexcept;
    // msg, while no audio thread renders: back to the empty state.
    void reset() noexcept;

    [[nodiscard]] std::uint64_t publishedGeneration() const noexcept { return published; }

    InputRouteTable live;                                             // audio
    std::atomic<std::uint64_t> acknowledged { 0 };                    // written by the audio thread
    std::array<std::atomic<std::uint32_t>, maxInputRoutes> status {}; // likewise

private:
    struct Slot
    {
        std::atomic<std::uint32_t> state { 0 };
        std::atomic<std::uint64_t> sequence { 0 };
        InputRouteTable table;
    };
    std::array<Slot, 3> slots;
    std::uint64_t published = 0; // msg
};

} // namespace quillvane
