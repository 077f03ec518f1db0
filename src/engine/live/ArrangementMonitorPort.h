/*
 * Declares a final adapter that satisfies both the live monitor port and the take port with a
 * single ArrangementEngine reference. It owns nothing: LiveEngine holds it in a unique_ptr.
 * LiveEngine compares engine() with an incoming arrangement to decide whether a route change keeps
 * the same arrangement. Every override forwards, so behaviour and thread rules are the engine's.
 */
#pragma once

#include "engine/live/LiveMonitorPort.h"
#include "engine/live/LiveTakePort.h"
#include "recording/capture/RecordedAudioPass.h"

namespace quillvane
{

// A forward declaration is enough because only a reference is stored; the .cpp includes the full
// engine.
class ArrangementEngine;

// Live MIDI's way into an arrangement engine's monitor sessions, its take capture and its
// realtime MIDI history.
class ArrangementMonitorPort final : public LiveMonitorPort, public LiveTakePort
{
public:
    explicit ArrangementMonitorPort(ArrangementEngine& engine) noexcept;

    // Exposes the engine so callers can test identity by address against another
    // ArrangementEngine.
    [[nodiscard]] ArrangementEngine& engine() const noexcept { return arrangement; }

    std::uint64_t openMidiMonitor(const std::string& trackId, bool ownsInput) override;
    void closeMidiMonitor(std::uint64_t sessionId) override;
    [[nodiscard]] bool isMidiMonitorOpen(std::uint64_t sessionId) const override;
    [[nodiscard]] bool sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const override;
    bool setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput) override;
    bool postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event) override;
    [[nodiscard]] std::string failureMessage() const override;

    std::uint64_t startMidiRecording(const std::vector<std::uint64_t>& sessionIds, std::int64_t startTick,
                                     const RecordingBounds& bounds) override;
    std::uint64_t beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                      PreparedAudioCapture&& capture) override;
    [[nodiscard]] std::vector<MidiCaptureRecord> drainMidiCapture() override;
    [[nodiscard]] MidiTakeState midiTakeState() const override;
    bool requestCaptureStop(std::uint64_t takeId) override;
    void cancelCapture(std::uint64_t takeId) override;
    [[nodiscard]] PlayheadSnapshot playheadSnapshot() const override;
    [[nodiscard]] AudioTakeStatus audioRecordingStatus() override;
    [[nodiscard]] std::vector<RecordedAudioPass> collectAudioRecording() override;
    [[nodiscard]] AudioCaptureProgress audioCaptureProgress() override;
    [[nodiscard]] bool isLoaded() const override;
    [[nodiscard]] std::vector<std::string> streamingNotices() const override;
    void setMidiHistoryQueue(std::uint64_t ownerId) override;
    std::size_t drainMidiHistoryRecords(const MidiHistoryReader& reader) override;
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> scheduleIdentity() const override;

private:
    // Reference member: the port cannot be reseated or copy-assigned, so LiveEngine replaces the
    // whole port instead.
    ArrangementEngine& arrangement;
};

} // namespace quillvane
