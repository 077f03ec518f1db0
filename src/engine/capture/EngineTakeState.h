#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/capture/AudioCaptureData.h"
#include "engine/capture/CaptureWindow.h"
#include "engine/capture/CaptureWindowStep.h"
#include "engine/capture/PreparedAudioCapture.h"
#include "engine/monitor/MidiInputQueue.h"
#include "engine/monitor/MidiMonitorPlayer.h"
#include "engine/monitor/MidiMonitorSessions.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quillvane
{

// Hands the MIDI input queue's take commands to the engine's take control (device thread).
class EngineTakeCommands final : public MidiTakeCommands
{
public:
    explicit EngineTakeCommands(ArrangementEngine::Impl& owner) noexcept
        : impl(owner)
    {
    }
    void serviceParkedTake() noexcept override;
    void checkTakeStopRequest() noexcept override;
    void takeCommand(const MidiInputEntry& entry) noexcept override;

private:
    ArrangementEngine::Impl& impl;
};

// The engine's recording takes, split by owner. The message thread starts a take by writing the
// window and destination table, publishing the take id and pushing a start command into the MIDI
// input queue; the device thread reads the window and table only after it has taken that command,
// and a new take can start only once the previous one has finished, so neither is written while
// the device thread reads it. Everything here exists before a take begins: the device thread
// allocates nothing for a take.
struct EngineTakeState
{
    // ---- Shared: message thread writes, device thread reads (and may post a cancel).
    std::atomic<std::uint64_t> takeCounter { 1 };
    std::atomic<std::uint64_t> currentTakeId { 0 };
    std::atomic<std::uint64_t> cancelRequest { 0 };
    std::atomic<std::uint64_t> stopRequest { 0 };
    std::atomic<std::uint64_t> stopWriteIndex { 0 };
    // Grows whenever the device thread finds the render latency changed.
    std::atomic<std::uint64_t> latencyGeneration { 0 };
    // The take id of the audio capture the device thread last let go.
    std::atomic<std::uint64_t> lastLetGoTakeId { 0 };
    CaptureWindow window;
    std::array<std::uint64_t, MidiMonitorSessions::slotCount> destinations {};

    // ---- Message thread only.
    PreparedAudioCapture installed;    // the engine's handle of the current audio capture
    std::uint64_t installedTakeId = 0; // the take it was started with; 0 while pending
    bool pendingCapture = false;       // `installed` waits for the next take start

    // ---- Device thread only (audio thread: no locks, no allocation, no I/O).
    std::uint64_t activeTakeId = 0;
    bool parked = false;
    MidiInputEntry parkedCommand;
    bool sawTransportStart = false;
    std::uint64_t notedSeekGeneration = 0;
    bool fenced = false;
    CaptureWindow activeWindow;
    CaptureWindowStep windowStep;
    std::uint32_t passIndex = 0;
    bool passOpen = false;
    // The capture the device thread fills; it outlives the take by its latency tail.
    PreparedAudioCapture::Data* deviceCapture = nullptr;
    std::uint64_t deviceCaptureTakeId = 0;
    std::int32_t seenRenderLatency = 0;
    bool renderLatencySeen = false;
    // Device time and musical position of the sub-block being rendered, for take markers.
    double subBlockTime = 0.0;
};

} // namespace quillvane
