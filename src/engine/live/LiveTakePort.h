#pragma once

#include "engine/PlayheadSnapshot.h"
#include "engine/capture/AudioCaptureResults.h"
#include "engine/capture/PreparedAudioCapture.h"
#include "engine/capture/RecordingRequest.h"
#include "engine/monitor/MidiCaptureBuffer.h"
#include "engine/realtime/MidiHistoryRecord.h"
#include "recording/capture/RecordedAudioPass.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{

// The arrangement's capture machinery and realtime MIDI history as the live engine's takes and
// retrospective history use them. Everything here runs on the message thread; the start, stop
// and cancel commands are issued with the routing lock held (LiveRouter::withRoutingLock).
class LiveTakePort
{
public:
    virtual ~LiveTakePort() = default;

    // The take id; throws what the arrangement refuses.
    virtual std::uint64_t startMidiRecording(const std::vector<std::uint64_t>& sessionIds,
                                             std::int64_t startTick, const RecordingBounds& bounds) = 0;
    // The capture is moved into the arrangement; a refusal leaves it with the caller.
    virtual std::uint64_t beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                              PreparedAudioCapture&& capture) = 0;
    [[nodiscard]] virtual std::vector<MidiCaptureRecord> drainMidiCapture() = 0;
    [[nodiscard]] virtual MidiTakeState midiTakeState() const = 0;
    virtual bool requestCaptureStop(std::uint64_t takeId) = 0;
    virtual void cancelCapture(std::uint64_t takeId) = 0;
    [[nodiscard]] virtual bool isMidiMonitorOpen(std::uint64_t sessionId) const = 0;
    [[nodiscard]] virtual PlayheadSnapshot playheadSnapshot() const = 0;
    [[nodiscard]] virtual AudioTakeStatus audioRecordingStatus() = 0;
    [[nodiscard]] virtual std::vector<RecordedAudioPass> collectAudioRecording() = 0;
    [[nodiscard]] virtual AudioCaptureProgress audioCaptureProgress() = 0;
    [[nodiscard]] virtual bool isLoaded() const = 0;
    [[nodiscard]] virtual std::string failureMessage() const = 0;
    [[nodiscard]] virtual std::vector<std::string> streamingNotices() const = 0;

    // 0 detaches the history; any other value is the owner of the sections to come.
    virtual void setMidiHistoryQueue(std::uint64_t ownerId) = 0;
    // Hands every unread history record to `reader`, oldest first, and returns how many.
    virtual std::size_t drainMidiHistoryRecords(const MidiHistoryReader& reader) = 0;
    // Graph identity and schedule generation of the loaded schedule; zeros when none.
    [[nodiscard]] virtual std::pair<std::uint64_t, std::uint64_t> scheduleIdentity() const = 0;
};

} // namespace quillvane
