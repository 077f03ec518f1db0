#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/schedule/PluginStateMap.h"
#include "engine/schedule/ScheduleTrack.h"

#include "document/model/Song.h"
#include "document/time/MeterMap.h"
#include "document/time/TempoTimeline.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// What changes with a song's musical content but not its routing: per graph node the timed
// events and their chase snapshots, and the tempo map that turns ticks into samples. Prepared on
// the message thread and immutable afterwards; the audio thread reads it through the schedule
// mailbox, which keeps it alive while it plays.
struct ArrangementEngine::PreparedSchedule
{
    // Where a tempo segment starts; the render core splits its blocks there.
    struct TempoMark
    {
        std::int64_t startSample = 0;
        double startQuarters = 0.0;
        TempoSegment segment;
    };

    // The schedule itself; named in the engine's own header as PreparedScheduleData.
    using Data = PreparedScheduleData;

    // The state of a node at a sample position (events at exactly the position excluded).
    // Safe on the audio thread.
    static void chaseStateAt(const ScheduleTrack& track, std::int64_t samplePosition,
                             MidiChaseState& state) noexcept;

    // Makes the streamed audio that the range plays resident before it is needed. Message
    // thread; disk read errors propagate.
    void prefetch(std::int64_t startSample, std::int64_t lengthSamples) const;

    // Whether an engine song can replace this schedule's song without rebuilding the graph: the
    // same tracks, routing nodes, routes, sends (levels aside) and plug-in states, where a state
    // captured from the running plug-in stands for the schedule's own.
    [[nodiscard]] bool canUpdateInPlace(const Song& engineSong, const PluginStateMap& captured) const;

    std::shared_ptr<const Data> data;
};

struct ArrangementEngine::PreparedScheduleData
{
    using TempoMark = PreparedSchedule::TempoMark;
    using Data = PreparedScheduleData;

    std::uint64_t graphIdentity = 0;
    std::uint64_t baseGeneration = 0; // 0 for the first schedule of a load
    std::uint64_t generation = 0;
    std::uint64_t pluginStateRevision = 0;
    Song songCopy; // the engine song without tracks, chords and generation history
    double sampleRate = 44100.0;
    double tailSeconds = 1.5;
    double arrangementSeconds = 0.0;
    bool pluginAutomation = false; // some plug-in parameter lane reads
    bool exportRender = false;
    std::uint32_t phaseMask = 0; // bit (latency offset mod 32) of every playing plug-in lane
    std::int64_t musicalEndSample = 0;
    std::int64_t playbackEndSample = 0;
    std::int32_t routingLatency = 0;
    std::int64_t arrangementEndTick = 0;
    std::vector<TempoMark> tempoMarks;
    TempoTimeline tempoTimeline;
    MeterMap meterMap;
    std::vector<ScheduleTrack> tracks; // one per graph node, in node order
    std::uint64_t songTrackCount = 0;
    std::vector<AutomatableParameter> parameters;
    std::vector<std::string> notices;

    // Fills the schedule from an engine song, taking note identities from the base schedule
    // where notes are unchanged and new ones from the counter. The rate, graph identity,
    // generation and export flag are set by the caller first. Throws std::invalid_argument
    // with the user's text when the song cannot stream; the counter may have advanced.
    // With `reuse` (usually the base itself, or the schedule a reload replaces), every node whose
    // inputs are those of one of its nodes takes that node's material instead of being prepared
    // again; the result, the counter and every refusal are the same as without it.
    void prepareFrom(const Song& engineSong, const Data* base, std::atomic<std::int32_t>& noteIdentityCounter,
                     const Data* reuse = nullptr);

    // Binds the plug-in parameter lanes through the parameter table, sets the automation
    // flag and phase mask, and reports the lanes that found no parameter.
    void bindParameterAutomation();

    // Quarter notes at a sample: through the tempo map up to the musical end, then on at the
    // last tempo. Safe on the audio thread.
    [[nodiscard]] double quarterAtSample(std::int64_t sample) const noexcept;
    // The inverse, likewise extended past the end at the last tempo.
    [[nodiscard]] std::int64_t sampleAtQuarter(double quarters) const noexcept;
};

} // namespace quillvane
