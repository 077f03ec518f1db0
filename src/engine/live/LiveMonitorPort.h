#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <cstdint>
#include <string>

namespace quillvane
{

// The monitor sessions of the arrangement that live MIDI plays through. The routing core talks
// to the arrangement only through this, so that it stays free of JUCE and of the engine's
// realtime state and can be exercised on its own. postMidiEvent, sharesMidiInstrument,
// isMidiMonitorOpen, setMidiMonitorInputOwner and closeMidiMonitor are called with the routing
// lock held, from any thread: they must never block.
class LiveMonitorPort
{
public:
    virtual ~LiveMonitorPort() = default;

    // Message thread, without the routing lock; throws what the arrangement refuses.
    virtual std::uint64_t openMidiMonitor(const std::string& trackId, bool ownsInput) = 0;
    virtual void closeMidiMonitor(std::uint64_t sessionId) = 0;
    [[nodiscard]] virtual bool isMidiMonitorOpen(std::uint64_t sessionId) const = 0;
    [[nodiscard]] virtual bool sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const = 0;
    virtual bool setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput) = 0;
    virtual bool postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event) = 0;
    [[nodiscard]] virtual std::string failureMessage() const = 0;
};

} // namespace quillvane
