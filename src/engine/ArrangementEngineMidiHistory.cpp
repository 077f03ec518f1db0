#include "engine/ArrangementEngine.h"

#include "engine/ArrangementEngineImpl.h"

#include <mutex>

// The message thread's side of the realtime MIDI history: who owns the sections, the drain, and
// the schedule identity the live engine ties its sections to.

namespace quillvane
{

void ArrangementEngine::setMidiHistoryQueue(std::uint64_t ownerId)
{
    impl->midiHistory->setOwner(ownerId);
}

std::vector<MidiHistoryRecord> ArrangementEngine::takeMidiHistoryRecords()
{
    impl->requireMessageThread();
    return impl->midiHistory->takeRecords();
}

std::size_t ArrangementEngine::drainMidiHistoryRecords(const MidiHistoryReader& reader)
{
    impl->requireMessageThread();
    return impl->midiHistory->drainRecords(reader);
}

std::pair<std::uint64_t, std::uint64_t> ArrangementEngine::scheduleIdentity() const
{
    impl->requireMessageThread();
    const std::lock_guard lock(impl->engineMutex);
    if (impl->currentSchedule == nullptr)
        return { 0, 0 };
    return { impl->currentSchedule->graphIdentity, impl->currentSchedule->generation };
}

} // namespace quillvane
