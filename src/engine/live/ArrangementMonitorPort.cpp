/*
 * Implements the live monitor and take ports by forwarding every call unchanged to one
 * ArrangementEngine held by reference. Arguments, return values and exceptions pass straight
 * through: moved captures stay moved, and the history reader callback is handed on as given.
 * LiveEngine's Impl owns one instance per attached arrangement, swaps it through setPort and drops
 * it during disable. Any state lives in the engine; this object keeps none besides the reference.
 */
#include "engine/live/ArrangementMonitorPort.h"

#include "engine/ArrangementEngine.h"

#include <utility>

namespace quillvane
{

// Only binds the reference, so the engine must outlive this port.
ArrangementMonitorPort::ArrangementMonitorPort(ArrangementEngine& engine) noexcept
    : arrangement(engine)
{
}

// Returns the engine's session id; LiveEngine uses such ids through the router.
std::uint64_t ArrangementMonitorPort::openMidiMonitor(const std::string& trackId, bool ownsInput)
{
    return arrangement.openMidiMonitor(trackId, ownsInput);
}

void ArrangementMonitorPort::closeMidiMonitor(std::uint64_t sessionId)
{
    arrangement.closeMidiMonitor(sessionId);
}

bool ArrangementMonitorPort::isMidiMonitorOpen(std::uint64_t sessionId) const
{
    return arrangement.isMidiMonitorOpen(sessionId);
}

bool ArrangementMonitorPort::sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const
{
    return arrangement.sharesMidiInstrument(first, second);
}

bool ArrangementMonitorPort::setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput)
{
    return arrangement.setMidiMonitorInputOwner(sessionId, ownsInput);
}

bool ArrangementMonitorPort::postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event)
{
    return arrangement.postMidiEvent(sessionId, event);
}

std::string ArrangementMonitorPort::failureMessage() const
{
    return arrangement.failureMessage();
}

// Returns the engine's take id, which is later passed to requestCaptureStop and cancelCapture.
std::uint64_t ArrangementMonitorPort::startMidiRecording(const std::vector<std::uint64_t>& sessionIds,
                                                         std::int64_t startTick,
                                                         const RecordingBounds& bounds)
{
    return arrangement.startMidiRecording(sessionIds, startTick, bounds);
}

std::uint64_t ArrangementMonitorPort::beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                                          PreparedAudioCapture&& capture)
{
    // The prepared capture is moved on, so the caller's object is left moved-from.
    return arrangement.beginAudioRecording(sessionIds, std::move(capture));
}

std::vector<MidiCaptureRecord> ArrangementMonitorPort::drainMidiCapture()
{
    return arrangement.drainMidiCapture();
}

MidiTakeState ArrangementMonitorPort::midiTakeState() const
{
    return arrangement.midiTakeState();
}

bool ArrangementMonitorPort::requestCaptureStop(std::uint64_t takeId)
{
    return arrangement.requestCaptureStop(takeId);
}

void ArrangementMonitorPort::cancelCapture(std::uint64_t takeId)
{
    arrangement.cancelCapture(takeId);
}

PlayheadSnapshot ArrangementMonitorPort::playheadSnapshot() const
{
    return arrangement.playheadSnapshot();
}

AudioTakeStatus ArrangementMonitorPort::audioRecordingStatus()
{
    return arrangement.audioRecordingStatus();
}

std::vector<RecordedAudioPass> ArrangementMonitorPort::collectAudioRecording()
{
    return arrangement.collectAudioRecording();
}

AudioCaptureProgress ArrangementMonitorPort::audioCaptureProgress()
{
    return arrangement.audioCaptureProgress();
}

bool ArrangementMonitorPort::isLoaded() const
{
    return arrangement.isLoaded();
}

std::vector<std::string> ArrangementMonitorPort::streamingNotices() const
{
    return arrangement.streamingNotices();
}

// LiveEngine passes 0 here to detach history before route changes, on disable and when registering
// a context fails, and passes an owner id from the retrospective history otherwise.
void ArrangementMonitorPort::setMidiHistoryQueue(std::uint64_t ownerId)
{
    arrangement.setMidiHistoryQueue(ownerId);
}

std::size_t ArrangementMonitorPort::drainMidiHistoryRecords(const MidiHistoryReader& reader)
{
    // Returns what the engine returns, which LiveEngine's drainHistory does not use.
    return arrangement.drainMidiHistoryRecords(reader);
}

std::pair<std::uint64_t, std::uint64_t> ArrangementMonitorPort::scheduleIdentity() const
{
    // LiveEngine reads `first` as the graph identity and `second` as the schedule generation, and
    // treats either being 0 as not loaded.
    return arrangement.scheduleIdentity();
}

} // namespace quillvane
