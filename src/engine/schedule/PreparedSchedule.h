#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/schedule/ScheduleTrack.h"

#include "document/time/TempoTimeline.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

// What changes with a song's musical content but not its routing: per graph node the timed
// events and their chase snapshots, and the tempo map that turns ticks into samples. Prepared on
// the message thread and immutable afterwards; the audio thread reads it through the schedule
// mailbox, which keeps it alive while it plays.
struct ArrangementEngine::PreparedSchedule
{
    struct Data
    {
        std::uint64_t graphIdentity = 0;
        std::uint64_t baseGeneration = 0;
        std::uint64_t generation = 0;
        double sampleRate = 44100.0;
        double tailSeconds = 1.5;
        double arrangementSeconds = 0.0;
        std::int64_t musicalEndSample = 0;
        std::int64_t playbackEndSample = 0;
        std::int32_t routingLatency = 0;
        std::int64_t arrangementEndTick = 0;
        TempoTimeline tempoTimeline;
        std::vector<ScheduleTrack> tracks; // one per graph node, in node order

        // Quarter notes at a sample: through the tempo map up to the musical end, then on at the
        // last tempo. Safe on the audio thread.
        [[nodiscard]] double quarterAtSample(std::int64_t sample) const noexcept;
        // The inverse, likewise extended past the end at the last tempo.
        [[nodiscard]] std::int64_t sampleAtQuarter(double quarters) const noexcept;
    };

    // The state of a node at a sample position (events at exactly the position excluded).
    // Safe on the audio thread.
    static void chaseStateAt(const ScheduleTrack& track, std::int64_t samplePosition,
                             MidiChaseState& state) noexcept;

    std::shared_ptr<const Data> data;
};

} // namespace quillvane
