/*
 * Hands a new schedule from the message thread to the audio thread through a mailbox of slots.
 * postSchedule stores the shared pointer in a claimed slot, publishes it under the schedule's
 * generation, and then records it as currentSchedule under engineMutex. At the start of a block
 * the audio thread takes the newest generation above the applied one. It carries the position and
 * loop over at the same musical place and recomputes every node's chase state. Only then does it
 * release the slot it held, so the schedule it was reading stays owned until that slot is reused.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

namespace quillvane
{

// Fails on a null schedule or when no slot is free; in either case neither the mailbox nor
// currentSchedule changes.
bool ArrangementEngine::Impl::postSchedule(std::shared_ptr<const ScheduleData> schedule)
{
    if (schedule == nullptr)
        return false;
    const int slot = scheduleMailbox.claim();
    if (slot < 0)
        return false;
    // Replacing the slot's pointer here, on the message thread, is where a schedule the audio
    // thread has let go of is released.
    scheduleMailbox.payload(slot) = schedule;
    scheduleMailbox.publish(slot, schedule->generation);
    const std::lock_guard lock(engineMutex);
    currentSchedule = std::move(schedule);
    return true;
}

// The position and loop bounds keep their quarter position across the swap. If the old schedule
// puts sample 96000 at quarter 4 and the new one puts quarter 4 at sample 192000, the position
// becomes 192000. Loop bounds are clamped to the new musical end; the position is clamped later by
// the caller.
void ArrangementEngine::Impl::carryTransportOver(const ScheduleData& from, const ScheduleData& to) noexcept
{
    const std::int64_t musicalEnd = std::max<std::int64_t>(0, to.musicalEndSample);
    position = to.sampleAtQuarter(from.quarterAtSample(position));
    loopStart =
        std::clamp(to.sampleAtQuarter(from.quarterAtSample(loopStart)), std::int64_t { 0 }, musicalEnd);
    loopEnd = std::clamp(to.sampleAtQuarter(from.quarterAtSample(loopEnd)), std::int64_t { 0 }, musicalEnd);
}

void ArrangementEngine::Impl::applyPendingSchedule() noexcept
{
    const int slot = scheduleMailbox.takeNewest(appliedScheduleGeneration.load(std::memory_order_relaxed));
    if (slot < 0)
        return;
    const ScheduleData* next = scheduleMailbox.payload(slot).get();

    if (scheduleInUse != nullptr)
        carryTransportOver(*scheduleInUse, *next);
    // A loop that collapsed in the mapping is switched off.
    if (loopEnd <= loopStart)
        loopEnabled = false;
    // The schedule's end was computed with its own routing latency, and the difference from the
    // engine's current latency shifts it. An end of 480000 planned with 256 samples, with the
    // engine now at 512, gives 480256.
    playbackEndSample = next->playbackEndSample + routingLatency - next->routingLatency;
    position = std::clamp(position, std::int64_t { 0 }, std::max<std::int64_t>(0, playbackEndSample));
    musicalEndSample = next->musicalEndSample;

    scheduleInUse = next;
    // During a count-in, the chase state for the play position is kept in playStartStates and
    // applied when the count-in ends. A stopped transport gives nodes an empty chase.
    const bool countInRunning = countInTotal != 0 && countInRemaining.load(std::memory_order_relaxed) > 0;
    MidiChaseState atPosition;
    for (std::size_t index = 0; index < nodes.size() && index < maxGraphNodes; ++index)
    {
        auto& node = *nodes[index];
        node.scheduleTrack = index < next->tracks.size() ? &next->tracks[index] : nullptr;
        if (node.scheduleTrack != nullptr)
        {
            PreparedSchedule::chaseStateAt(*node.scheduleTrack, position, atPosition);
            PreparedSchedule::chaseStateAt(*node.scheduleTrack, loopStart, loopStartStates[index]);
        }
        else
        {
            atPosition = MidiChaseState {};
            loopStartStates[index] = MidiChaseState {};
        }
        node.eventIndex = atPosition.eventsApplied;
        if (countInRunning)
        {
            playStartStates[index] = atPosition;
            node.pendingChase = MidiChaseState {};
        }
        else
        {
            node.pendingChase = transportRunning ? atPosition : MidiChaseState {};
        }
        // Every node chases on the next sub-block, whatever its state under the previous schedule.
        node.chasePending = true;
    }

    // The schedule given up stays in its slot until the message thread overwrites it.
    if (scheduleSlotInUse >= 0)
        scheduleMailbox.release(scheduleSlotInUse);
    scheduleSlotInUse = slot;
    appliedScheduleGeneration.store(next->generation, std::memory_order_relaxed);
}

} // namespace quillvane
