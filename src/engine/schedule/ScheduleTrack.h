#pragma once

#include "engine/realtime/MidiChaseState.h"
#include "engine/schedule/ScheduleAudioRegion.h"
#include "engine/schedule/ScheduleEvent.h"
#include "engine/schedule/ScheduleLane.h"

#include "document/model/SharedVector.h"
#include "document/model/Track.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

struct ScheduleTrackPart;

// The timed MIDI material of one graph node, immutable once its schedule is prepared. The tables
// that grow with the node's notes share their buffers with the schedules before and after it for
// as long as the node's material stays the same, so an edit pays only for the nodes it changes.
struct ScheduleTrack
{
    // A snapshot is kept before the first event and after every this many events, which bounds
    // the cost of finding the state anywhere.
    static constexpr std::size_t chaseSnapshotInterval = 256;

    Track track;                        // the graph track the node was made from
    SharedVector<ScheduleEvent> events; // sorted by sample position
    // Per note of the track, in note order.
    SharedVector<std::uint32_t> noteSeeds;
    SharedVector<std::int64_t> noteStartSamples;
    SharedVector<std::int32_t> noteIdentities;
    SharedVector<MidiChaseState> chaseSnapshots;
    SharedVector<ScheduleAudioRegion> audioRegions;
    // What the tables above were prepared from, and the tables as prepared; a later preparation
    // whose inputs for this node are the same takes them from here (ScheduleTrackPart.h). Null
    // for a node made by hand.
    std::shared_ptr<const ScheduleTrackPart> part;

    // The lanes whose target is this node, in song order, and which of them drive what
    // (-1 = none): the last gain and pan lanes, per send the last lane of its level, and the
    // bound plug-in lanes that play.
    std::vector<ScheduleLane> lanes;
    std::int32_t gainLane = -1;
    std::int32_t panLane = -1;
    std::vector<std::int32_t> sendLanes; // one per send of the track
    std::vector<std::int32_t> activeParameterLanes;
};

// Message thread: fills chaseSnapshots from the events and note tables.
void buildChaseSnapshots(ScheduleTrack& track);

// The node's state at a sample position: events at exactly the position are not included.
// One binary search, one copy and at most 255 event applications; allocates nothing, so the
// audio thread may call it.
void chaseStateAt(const ScheduleTrack& track, std::int64_t samplePosition, MidiChaseState& state) noexcept;

// Folds events [first, last) of the track into the state.
void applyTrackEvents(const ScheduleTrack& track, std::size_t first, std::size_t last,
                      MidiChaseState& state) noexcept;

} // namespace quillvane
