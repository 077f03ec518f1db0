/*
 * Moves transport changes from a staging copy to the renderer through transportMailbox: the caller
 * edits stagingTransport via editTransportState, then postTransportState stamps it with the
 * current schedule's generation and musical-time positions and publishes it. applyTransportState,
 * which takes no lock and reads scheduleInUse, picks up the newest posting, maps it onto its own
 * schedule if the generations differ, relocates on a new seek generation, resets nodes on a stop
 * and re-arms the count-in on a new run generation. Nodes receive their MIDI state as chase states
 * computed by evaluateNodeStates or evaluateOnScheduleInUse.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

namespace quillvane
{

TransportState& ArrangementEngine::Impl::editTransportState(TransportOperation operation) noexcept
{
    stagingTransport.operation = static_cast<std::int32_t>(operation);
    // A stop, seek or rewind bumps runGeneration so applyTransportState resets its click and
    // count-in counters, and drops any count-in so the next run starts without one unless the
    // caller sets it again.
    if (operation == TransportOperation::stop || operation == TransportOperation::seek ||
        operation == TransportOperation::stopAndRewind)
    {
        ++stagingTransport.runGeneration;
        stagingTransport.countInLength = 0;
        stagingTransport.clickCount = 0;
        countInRemaining.store(0);
    }
    return stagingTransport;
}

void ArrangementEngine::Impl::postTransportState()
{
    // Only the shared pointer is copied under engineMutex; holding it keeps the schedule alive
    // while the quarter positions are computed outside the lock.
    std::shared_ptr<const ScheduleData> schedule;
    {
        const std::lock_guard lock(engineMutex);
        schedule = currentSchedule;
    }
    if (schedule != nullptr)
    {
        // The generation and the positions in quarters let applyTransportState rebuild the sample
        // positions if the renderer is on a different schedule by then.
        stagingTransport.scheduleGeneration = schedule->generation;
        stagingTransport.positionQuarters = schedule->quarterAtSample(stagingTransport.position);
        stagingTransport.loopStartQuarters = schedule->quarterAtSample(stagingTransport.loopStart);
        stagingTransport.loopEndQuarters = schedule->quarterAtSample(stagingTransport.loopEnd);
    }
    const int slot = transportMailbox.claim();
    // No free mailbox slot: the state is not posted and the engine reports an invalid transport
    // state.
    if (slot < 0)
    {
        setFailure(invalidTransportState, -1);
        return;
    }
    transportMailbox.payload(slot) = stagingTransport;
    transportMailbox.publish(slot, ++transportPublishCounter);
}

void ArrangementEngine::Impl::evaluateNodeStates(NodeStates& states, std::int64_t samplePosition) const
{
    std::shared_ptr<const ScheduleData> schedule;
    {
        const std::lock_guard lock(engineMutex);
        schedule = currentSchedule;
    }
    for (std::size_t node = 0; node < states.size(); ++node)
    {
        // Nodes past the schedule's track list, or all nodes when there is no schedule, get a
        // default state: controllers unseen, bend centred, no notes.
        if (schedule != nullptr && node < schedule->tracks.size())
            PreparedSchedule::chaseStateAt(schedule->tracks[node], samplePosition, states[node]);
        else
            states[node] = MidiChaseState {};
    }
}

// Same as evaluateNodeStates but reads scheduleInUse directly, with no lock.
void ArrangementEngine::Impl::evaluateOnScheduleInUse(NodeStates& states,
                                                      std::int64_t samplePosition) const noexcept
{
    for (std::size_t node = 0; node < states.size(); ++node)
    {
        if (scheduleInUse != nullptr && node < scheduleInUse->tracks.size())
            PreparedSchedule::chaseStateAt(scheduleInUse->tracks[node], samplePosition, states[node]);
        else
            states[node] = MidiChaseState {};
    }
}

void ArrangementEngine::Impl::applyTransportState() noexcept
{
    // A negative slot means nothing newer than appliedTransportSequence was published.
    const int slot = transportMailbox.takeNewest(appliedTransportSequence);
    if (slot < 0)
        return;
    TransportState& state = transportMailbox.payload(slot);

    // Example: the loop quarters map past musicalEndSample on the schedule in use, so both ends
    // clamp to it, loopEnd equals loopStart, and the loop is turned off.
    if (scheduleInUse != nullptr && state.scheduleGeneration != scheduleInUse->generation)
    {
        // Made against another schedule: carry it over in musical time.
        state.position = std::clamp(scheduleInUse->sampleAtQuarter(state.positionQuarters),
                                    std::int64_t { 0 }, std::max<std::int64_t>(0, playbackEndSample));
        const std::int64_t musicalEnd = std::max<std::int64_t>(0, musicalEndSample);
        state.loopStart = std::clamp(scheduleInUse->sampleAtQuarter(state.loopStartQuarters),
                                     std::int64_t { 0 }, musicalEnd);
        state.loopEnd =
            std::clamp(scheduleInUse->sampleAtQuarter(state.loopEndQuarters), std::int64_t { 0 }, musicalEnd);
        if (state.loopEnd <= state.loopStart)
            state.loopEnabled = false;
        evaluateOnScheduleInUse(state.statesAtPosition, state.position);
        evaluateOnScheduleInUse(state.statesAtLoopStart, state.loopStart);
    }

    // Taken before transportRunning is overwritten below, since that overwrite erases the
    // stopped-to-running edge.
    const bool starting = !transportRunning && state.running;

    if (state.seekGeneration != appliedSeekGeneration)
    {
        relocate(state.position, state.statesAtPosition, true);
        appliedSeekGeneration = state.seekGeneration;
    }

    // On a stop, nodes with an open monitor session keep sounding and only get a pending chase;
    // the rest are hard reset.
    if (transportRunning && !state.running)
    {
        for (auto& node : nodes)
        {
            node->pendingChase = MidiChaseState {};
            if (node->monitorSessionOpen)
                node->chasePending = true;
            else
                node->hardReset();
        }
    }

    transportRunning = state.running;
    loopEnabled = state.loopEnabled;
    loopStart = state.loopStart;
    loopEnd = state.loopEnd;
    loopStartStates = state.statesAtLoopStart;

    if (state.runGeneration != appliedRunGeneration)
    {
        appliedRunGeneration = state.runGeneration;
        // A count-in only counts when the state is running.
        countInTotal = state.running ? std::max<std::int64_t>(0, state.countInLength) : 0;
        countInElapsed = 0;
        // Keeps the click count within 0 to maxCountInClicks.
        clickCount =
            std::clamp<std::int32_t>(state.clickCount, 0, static_cast<std::int32_t>(maxCountInClicks));
        clickOffsets = state.clickOffsets;
        downbeats = state.downbeats;
        nextClick = 0;
        lastClickedBeat = -1;
        clickFramesRemaining = 0;
        // Each node's starting state is parked in playStartStates and its pending chase emptied,
        // so nothing from the arrangement sounds until the count-in ends.
        if (countInTotal != 0)
        {
            // The count-in plays no arrangement material: park what each node should start with.
            for (std::size_t index = 0; index < nodes.size() && index < maxGraphNodes; ++index)
            {
                auto& node = *nodes[index];
                playStartStates[index] = node.pendingChase;
                node.pendingChase = MidiChaseState {};
                node.chasePending = true;
            }
        }
        countInRemaining.store(countInTotal);
        // Without a count-in, playback starts at the current clock cursor.
        if (state.running && countInTotal == 0)
            playbackStartTime.store(clockCursor);
    }

    // A start plays the mixer as it stands now, without ramping in from where a stop left it.
    if (starting)
        restartGains();

    // The sequence is recorded and the slot released only after the payload, a reference into that
    // slot, has been fully read.
    appliedTransportSequence = transportMailbox.sequence(slot);
    transportMailbox.release(slot);
}

void ArrangementEngine::Impl::relocate(std::int64_t newPosition, const NodeStates& states,
                                       bool resetDelays) noexcept
{
    position = newPosition;
    for (std::size_t index = 0; index < nodes.size() && index < maxGraphNodes; ++index)
    {
        auto& node = *nodes[index];
        node.pendingChase = states[index];
        // eventsApplied is the number of schedule events folded into the state, so playback
        // resumes at the next event.
        node.eventIndex = states[index].eventsApplied;
        if (node.monitorSessionOpen)
            node.chasePending = true;
        else
            node.hardReset();
    }
    // Delay lines are wiped only while no monitored note or input monitoring is audible;
    // afterwards the output stays muted for routingLatency samples while the lines refill.
    if (resetDelays && !monitoredNoteSounding && !inputMonitoringAudible)
    {
        for (auto& node : nodes)
        {
            clearDelayLine(node->inputDelay);
            node->voices.clearAmbience();
            for (auto& slot : node->chain)
                clearDelayLine(slot.sidechainDelay);
        }
        for (auto& route : routes)
            clearDelayLine(route.delay);
        for (auto& capture : outputCaptures)
            clearDelayLine(capture.delay);
        preRollMuteRemaining = routingLatency;
    }
}

void ArrangementEngine::Impl::clearDelayLine(DelayLine& line) noexcept
{
    // A line spans 2 * length floats from offset: offset 100, length 50 zeroes indices 100 to 199.
    // A span outside delayPool is left as is, but the counters still reset.
    const auto end = line.offset + 2 * line.length;
    if (line.length > 0 && line.offset >= 0 && end <= static_cast<std::int64_t>(delayPool.size()))
        std::fill(delayPool.begin() + line.offset, delayPool.begin() + end, 0.0f);
    line.filled = 0;
    line.writePosition = 0;
}

} // namespace quillvane
