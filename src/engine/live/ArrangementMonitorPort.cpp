#include "engine/live/ArrangementMonitorPort.h"

#include "engine/ArrangementEngine.h"

#include <stdexcept>

namespace quillvane
{

ArrangementMonitorPort::ArrangementMonitorPort(ArrangementEngine& engine) noexcept
    : arrangement(engine)
{
}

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

std::uint64_t ArrangementMonitorPort::startMidiRecording(const std::vector<std::uint64_t>&, std::int64_t,
                                                         const RecordingBounds&)
{
    throw std::logic_error("This arrangement engine cannot capture MIDI takes.");
}

std::uint64_t ArrangementMonitorPort::beginAudioRecording(const std::vector<std::uint64_t>&,
                                                          PreparedAudioCapture&&)
{
    throw std::logic_error("This arrangement engine cannot capture MIDI takes.");
}

std::vector<MidiCaptureRecord> ArrangementMonitorPort::drainMidiCapture()
{
    return arrangement.drainMidiCapture();
}

MidiTakeState ArrangementMonitorPort::midiTakeState() const
{
    return arrangement.midiTakeState();
}

bool ArrangementMonitorPort::requestCaptureStop(std::uint64_t)
{
    return false;
}

void ArrangementMonitorPort::cancelCapture(std::uint64_t) {}

PlayheadSnapshot ArrangementMonitorPort::playheadSnapshot() const
{
    return arrangement.playheadSnapshot();
}

AudioTakeStatus ArrangementMonitorPort::audioRecordingStatus()
{
    return {};
}

std::vector<RecordedAudioPass> ArrangementMonitorPort::collectAudioRecording()
{
    return {};
}

AudioCaptureProgress ArrangementMonitorPort::audioCaptureProgress()
{
    return {};
}

bool ArrangementMonitorPort::isLoaded() const
{
    return arrangement.isLoaded();
}

std::vector<std::string> ArrangementMonitorPort::streamingNotices() const
{
    return arrangement.streamingNotices();
}

void ArrangementMonitorPort::setMidiHistoryQueue(std::uint64_t ownerId)
{
    arrangement.setMidiHistoryQueue(ownerId);
}

std::vector<MidiHistoryRecord> ArrangementMonitorPort::takeMidiHistoryRecords()
{
    return arrangement.takeMidiHistoryRecords();
}

std::pair<std::uint64_t, std::uint64_t> ArrangementMonitorPort::scheduleIdentity() const
{
    return arrangement.scheduleIdentity();
}

} // namespace quillvane
