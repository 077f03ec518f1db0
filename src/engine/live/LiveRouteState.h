#pragma once

#include "engine/live/LiveMidiInputRoute.h"

#include <array>
#include <cstdint>

namespace quillvane
{

// One live route as the routing core keeps it: its fields, its monitor session, and which notes
// it has put down in each channel slot, so that whatever it leaves sounding can be silenced
// later. Slot 0 is Live Keys and internal messages, slots 1-16 are hardware channels.
struct LiveRouteState
{
    static constexpr int slots = 17;

    LiveMidiInputRoute route;
    std::uint64_t sessionId = 0;
    std::array<std::array<bool, 128>, slots> heldNotes {};
    std::array<std::array<bool, 128>, slots> soundingNotes {};
    std::array<bool, slots> sustain {};
    std::uint64_t eventCount = 0;
    std::int32_t lastNote = -1;
    std::int32_t lastVelocity = 0;
};

// A hardware input the routes use, as the routing core sees it. The concrete input (JUCE's) is
// started, stopped and destroyed only outside the routing lock: its delivery thread may be
// waiting on that lock.
class LiveInputHandle
{
public:
    virtual ~LiveInputHandle() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The identity the input's callback passes as its source.
    [[nodiscard]] virtual const void* source() const noexcept = 0;
};

} // namespace quillvane
