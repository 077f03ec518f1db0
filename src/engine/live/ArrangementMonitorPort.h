#pragma once

#include "engine/live/LiveMonitorPort.h"

namespace quillvane
{

class ArrangementEngine;

// Live MIDI's way into an arrangement engine's monitor sessions.
class ArrangementMonitorPort final : public LiveMonitorPort
{
public:
    explicit ArrangementMonitorPort(ArrangementEngine& engine) noexcept;

    [[nodiscard]] ArrangementEngine& engine() const noexcept { return arrangement; }

    std::uint64_t openMidiMonitor(const std::string& trackId, bool ownsInput) override;
    void closeMidiMonitor(std::uint64_t sessionId) override;
    [[nodiscard]] bool isMidiMonitorOpen(std::uint64_t sessionId) const override;
    [[nodiscard]] bool sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const override;
    bool setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput) override;
    bool postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event) override;
    [[nodiscard]] std::string failureMessage() const override;

private:
    ArrangementEngine& arrangement;
};

} // namespace quillvane
