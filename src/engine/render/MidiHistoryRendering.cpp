#include "engine/ArrangementEngineImpl.h"

#include <span>

// The realtime MIDI history in the render core. The core tells the history writer, sub-block by
// sub-block, which transport and routing situation is playing and where the sub-block ended;
// the writer cuts a section wherever that situation changes. Audio thread: no locks, no
// allocation, no I/O (closing on unload runs on the message thread with the audio thread out).

namespace quillvane
{

namespace
{

void stampClocks(MidiHistoryWriter& history, const std::atomic<std::uint64_t>& frames,
                 const std::atomic<double>& clock, double rate) noexcept
{
    history.setSampleRate(rate);
    history.setClocks(frames.load(std::memory_order_relaxed), clock.load(std::memory_order_relaxed));
}

} // namespace

std::uint64_t ArrangementEngine::Impl::midiHistoryTakeId() const noexcept
{
    // The one place the history learns of a recording: the take the device thread runs, else
    // the take whose start is parked or still waits in the input queue.
    if (takes->activeTakeId != 0)
        return takes->activeTakeId;
    if (takes->parked)
        return takes->parkedCommand.takeId;
    const MidiTakeState state = midiMonitor->takeState.load();
    return (state.bits & MidiTakeState::finished) == 0 ? state.takeId : 0;
}

void ArrangementEngine::Impl::updateMidiHistorySection(bool countInActive) noexcept
{
    stampClocks(*midiHistory, framesRendered, performanceClock, sampleRate);
    MidiHistorySubBlock block;
    if (scheduleInUse != nullptr)
    {
        block.scheduleInstalled = true;
        block.graphIdentity = scheduleInUse->graphIdentity;
        block.scheduleGeneration = scheduleInUse->generation;
        block.quarterNotePosition = scheduleInUse->quarterAtSample(position);
    }
    block.seekGeneration = appliedSeekGeneration;
    block.takeId = midiHistoryTakeId();
    // A count-in sub-block plays with the transport treated as stopped.
    block.transportRunning = transportRunning;
    block.countInActive = countInActive;
    block.loopEnabled = loopEnabled;
    block.loopStartSample = loopStart;
    block.loopEndSample = loopEnd;
    block.positionSamples = position;
    block.deviceTime = clockCursor;
    const std::span<const MidiHistorySessionView> sessions = midiMonitorPlayer != nullptr
                                                                 ? midiMonitorPlayer->historySessions()
                                                                 : std::span<const MidiHistorySessionView> {};
    midiHistory->updateSection(block, sessions);
}

void ArrangementEngine::Impl::finishMidiHistorySubBlock() noexcept
{
    midiHistory->finishSubBlock(position, storedQuarterPosition);
}

void ArrangementEngine::Impl::appendMidiHistoryClock() noexcept
{
    stampClocks(*midiHistory, framesRendered, performanceClock, sampleRate);
    midiHistory->appendClock();
}

void ArrangementEngine::Impl::closeMidiHistorySection() noexcept
{
    stampClocks(*midiHistory, framesRendered, performanceClock, sampleRate);
    midiHistory->closeSection();
}

} // namespace quillvane
