#include "engine/schedule/ScheduleTrack.h"

#include <algorithm>

namespace quillvane
{

void applyTrackEvents(const ScheduleTrack& track, std::size_t first, std::size_t last,
                      MidiChaseState& state) noexcept
{
    const std::size_t noteCount = std::min(track.noteIdentities.size(), track.noteSeeds.size());
    last = std::min(last, track.events.size());
    for (std::size_t i = first; i < last; ++i)
        applyEventToChaseState(state, track.events[i], track.noteIdentities.data(), track.noteSeeds.data(),
                               noteCount);
}

void buildChaseSnapshots(ScheduleTrack& track)
{
    track.chaseSnapshots.clear();
    track.chaseSnapshots.reserve(track.events.size() / ScheduleTrack::chaseSnapshotInterval + 1);
    MidiChaseState state;
    track.chaseSnapshots.push_back(state);
    for (std::size_t i = 0; i < track.events.size(); ++i)
    {
        applyTrackEvents(track, i, i + 1, state);
        if (state.eventsApplied % ScheduleTrack::chaseSnapshotInterval == 0)
            track.chaseSnapshots.push_back(state);
    }
}

void chaseStateAt(const ScheduleTrack& track, std::int64_t samplePosition, MidiChaseState& state) noexcept
{
    const auto first = std::lower_bound(track.events.begin(), track.events.end(), samplePosition,
                                        [](const ScheduleEvent& event, std::int64_t position)
                                        { return event.samplePosition < position; });
    const auto before = static_cast<std::size_t>(first - track.events.begin());
    if (track.chaseSnapshots.empty())
    {
        // A track whose snapshots were never built: correct, only slower.
        state = MidiChaseState {};
        applyTrackEvents(track, 0, before, state);
        return;
    }
    const std::size_t snapshot =
        std::min(before / ScheduleTrack::chaseSnapshotInterval, track.chaseSnapshots.size() - 1);
    state = track.chaseSnapshots[snapshot];
    applyTrackEvents(track, snapshot * ScheduleTrack::chaseSnapshotInterval, before, state);
}

} // namespace quillvane
