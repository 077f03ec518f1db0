#include "engine/ArrangementEngine.h"

#include "engine/ArrangementEngineImpl.h"

#include <stdexcept>

namespace quillvane
{

namespace
{

using Impl = ArrangementEngine::Impl;

bool healthy(const Impl& impl)
{
    return impl.loaded.load() && impl.failureCode.load() == 0;
}

// The graph node that carries a song track, or -1.
std::int32_t trackNode(const Impl& impl, const std::string& trackId)
{
    for (std::size_t index = 0; index < impl.nodes.size(); ++index)
        if (!impl.nodes[index]->busLike && impl.nodes[index]->track.id == trackId)
            return static_cast<std::int32_t>(index);
    return -1;
}

// A node that can take live notes: a MIDI track's instrument, neither frozen nor bus-like, among
// the first 64 nodes (where song tracks are).
bool playsMidi(const Impl& impl, std::int32_t node)
{
    if (node < 0 || node > 63 || static_cast<std::size_t>(node) >= impl.nodes.size())
        return false;
    const GraphNode& graphNode = *impl.nodes[static_cast<std::size_t>(node)];
    return graphNode.track.trackKind == 0 && !graphNode.frozen && !graphNode.busLike;
}

} // namespace

std::uint64_t ArrangementEngine::openMidiMonitor(const std::string& trackId, bool ownsInput)
{
    impl->requireMessageThread();
    if (!healthy(*impl))
        throw std::runtime_error("Load a working arrangement before enabling MIDI monitoring.");
    const std::int32_t trackIndex = trackNode(*impl, trackId);
    if (trackIndex < 0)
        throw std::invalid_argument("The MIDI destination is unavailable.");

    const Track& track = impl->nodes[static_cast<std::size_t>(trackIndex)]->track;
    std::int32_t instrument = trackIndex;
    std::int32_t fixedNote = -1;
    if (!track.sharedKitOwnerID.empty())
    {
        instrument = trackNode(*impl, track.sharedKitOwnerID);
        fixedNote = track.padNote >= 0 && track.padNote <= 127 ? track.padNote : -1;
    }
    if (!playsMidi(*impl, instrument))
        throw std::invalid_argument("Select an unfrozen MIDI instrument track for monitoring.");
    return impl->midiMonitor->sessions.open(instrument, trackIndex, fixedNote, ownsInput);
}

void ArrangementEngine::closeMidiMonitor(std::uint64_t sessionId)
{
    impl->midiMonitor->sessions.close(sessionId);
}

bool ArrangementEngine::isMidiMonitorOpen(std::uint64_t sessionId) const
{
    return sessionId != 0 && healthy(*impl) && impl->midiMonitor->sessions.holds(sessionId);
}

bool ArrangementEngine::sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const
{
    return isMidiMonitorOpen(first) && isMidiMonitorOpen(second) &&
           midiMonitorNodeOf(first) == midiMonitorNodeOf(second);
}

bool ArrangementEngine::setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput)
{
    if (!isMidiMonitorOpen(sessionId))
        return false;
    return impl->midiMonitor->sessions.setInputOwner(sessionId, ownsInput);
}

bool ArrangementEngine::postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event)
{
    if (!isMidiMonitorOpen(sessionId))
        return false;
    // Until the device clock publishes a position snapshot, due times are checked against the
    // clock live input is stamped with. Synthetic input without a device may run ahead of that
    // clock on its own (a check renders faster than real time and stamps what it plays with its
    // blocks' times): input is then due against whichever of the two is later.
    MidiDueClock clock;
    clock.highResolutionNow = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double syntheticTime = impl->midiMonitor->syntheticBlockTime.load(std::memory_order_relaxed);
    if (!impl->deviceBacked && syntheticTime > clock.highResolutionNow)
    {
        clock.streaming = true;
        clock.snapshotDeviceTime = syntheticTime;
    }
    return impl->midiMonitor->post(sessionId, event, clock);
}

std::vector<MidiCaptureRecord> ArrangementEngine::drainMidiCapture()
{
    return impl->midiMonitor->capture.drain();
}

MidiTakeState ArrangementEngine::midiTakeState() const
{
    return impl->midiMonitor->takeState.load();
}

std::uint64_t ArrangementEngine::startNoteAudition(const std::string& trackId, int pitch, int velocity)
{
    impl->requireMessageThread();
    if (!healthy(*impl))
        throw std::runtime_error("Load a working instrument before auditioning a note.");
    NoteAuditionSlots::checkNote(pitch, velocity);

    std::int32_t node = trackNode(*impl, trackId);
    if (node >= 0)
    {
        // A drum part sounds its own pad on the kit owner's instrument.
        const Track& track = impl->nodes[static_cast<std::size_t>(node)]->track;
        if (!track.sharedKitOwnerID.empty())
        {
            node = trackNode(*impl, track.sharedKitOwnerID);
            if (track.padNote >= 0 && track.padNote <= 127)
                pitch = track.padNote;
        }
    }
    if (!playsMidi(*impl, node))
        throw std::invalid_argument("The audition track must be a MIDI instrument.");
    return impl->midiMonitor->auditions.start(node, pitch, velocity);
}

void ArrangementEngine::stopNoteAudition(std::uint64_t sessionId)
{
    impl->requireMessageThread();
    impl->midiMonitor->auditions.stop(sessionId);
}

void ArrangementEngine::stopAllNoteAuditions()
{
    impl->requireMessageThread();
    impl->midiMonitor->auditions.stopAll();
}

} // namespace quillvane
