#include "engine/live/ArrangementMonitorPort.h"

#include "engine/ArrangementEngine.h"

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

} // namespace quillvane
