/*
 * Keeps per-track MIDI chase snapshots so that the state at any position can be rebuilt cheaply.
 * buildChaseSnapshots folds every event in order through applyTrackEvents, storing the state at
 * the start and each time its applied count reaches a multiple of the interval. chaseStateAt
 * starts from the nearest snapshot at or before the position and folds only the events in between,
 * or replays from the first event when no snapshots were built.
 */
#include "engine/schedule/ScheduleTrack.h"

#include <algorithm>

namespace quillvane
{

void applyTrackEvents(const ScheduleTrack& track, std::size_t first, std::size_t last,
                      MidiChaseState& state) noexcept
{
    const auto& events = track.events.asVector();
    const std::int32_t* identities = track.noteIdentities.data();
    const std::uint32_t* seeds = track.noteSeeds.data();
    // The note tables are read through raw pointers, so only the length both tables have is passed
    // on.
    const std::size_t noteCount = std::min(track.noteIdentities.size(), track.noteSeeds.size());
    last = std::min(last, events.size());
    for (std::size_t i = first; i < last; ++i)
        applyEventToChaseState(state, events[i], identities, seeds, noteCount);
}

void buildChaseSnapshots(ScheduleTrack& track)
{
    const std::size_t eventCount = track.events.size();
    std::vector<MidiChaseState> snapshots;
    snapshots.reserve(eventCount / ScheduleTrack::chaseSnapshotInterval + 1);
    MidiChaseState state;
    snapshots.push_back(state);
    for (std::size_t i = 0; i < eventCount; ++i)
    {
        applyTrackEvents(track, i, i + 1, state);
        if (state.eventsApplied % ScheduleTrack::chaseSnapshotInterval == 0)
            snapshots.push_back(state);
    }
    track.chaseSnapshots = std::move(snapshots);
}

void chaseStateAt(const ScheduleTrack& track, std::int64_t samplePosition, MidiChaseState& state) noexcept
{
    const auto& events = track.events.asVector();
    const auto first = std::lower_bound(events.begin(), events.end(), samplePosition,
                                        [](const ScheduleEvent& event, std::int64_t position)
                                        { return event.samplePosition < position; });
    const auto before = static_cast<std::size_t>(first - events.begin());
    if (track.chaseSnapshots.empty())
    {
        // A track whose snapshots were never built: correct, only slower.
        state = MidiChaseState {};
        applyTrackEvents(track, 0, before, state);
        return;
    }
    // With 600 earlier events, snapshot 2 (the state after 512 events) is copied and 88 more are
    // applied; the clamp keeps the index inside a shorter table.
    const std::size_t snapshot =
        std::min(before / ScheduleTrack::chaseSnapshotInterval, track.chaseSnapshots.size() - 1);
    state = track.chaseSnapshots[snapshot];
    applyTrackEvents(track, snapshot * ScheduleTrack::chaseSnapshotInterval, before, state);
}

} // namespace quillvane
