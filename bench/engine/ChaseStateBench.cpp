#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/schedule/PreparedSchedule.h"
#include "engine/schedule/ScheduleTrack.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <memory>

namespace quillvane
{

namespace
{

// The costliest lookups: all 255 events before the next snapshot are folded in, ending with 128
// notes held. After 128 note ons come either 127 controller changes, or 127 more note ons that
// each drop the oldest entry of the full list.
ScheduleTrack worstCaseTrack(std::int64_t offset, bool dropping = true)
{
    ScheduleTrack track;
    for (std::int32_t note = 0; note < 128; ++note)
    {
        track.noteIdentities.push_back(note + 1);
        track.noteSeeds.push_back(static_cast<std::uint32_t>(note));
        track.noteStartSamples.push_back(offset + note);
        track.events.push_back({ offset + note, ScheduleEvent::noteOn, note, 100, note, 1 });
    }
    for (std::int32_t change = 0; change < 127; ++change)
    {
        if (!dropping)
        {
            track.events.push_back({ offset + 128 + change, ScheduleEvent::controller, 7, change, 0, 1 });
            continue;
        }
        const auto index = static_cast<std::int32_t>(track.noteIdentities.size());
        track.noteIdentities.push_back(index + 1);
        track.noteSeeds.push_back(static_cast<std::uint32_t>(index));
        track.noteStartSamples.push_back(offset + 128 + change);
        track.events.push_back(
            { offset + 128 + change, ScheduleEvent::noteOn, (change * 5 + 1) % 128, 90, index, 1 });
    }
    buildChaseSnapshots(track);
    return track;
}

void worstChaseLookup(benchmark::State& state)
{
    const ScheduleTrack track = worstCaseTrack(0, state.range(0) != 0);
    MidiChaseState result;
    for (auto _ : state)
    {
        chaseStateAt(track, 1000, result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(worstChaseLookup)->Arg(0)->Arg(1);

std::shared_ptr<const ArrangementEngine::PreparedSchedule::Data> worstCaseSchedule(std::uint64_t generation)
{
    auto data = std::make_shared<ArrangementEngine::PreparedSchedule::Data>();
    data->generation = generation;
    data->sampleRate = 48000.0;
    data->arrangementEndTick = 960 * 64;
    data->tempoTimeline = buildTempoTimeline({}, 120.0, TempoMode::fixed, data->arrangementEndTick);
    data->musicalEndSample = 48000 * 32;
    data->playbackEndSample = data->musicalEndSample + 48000;
    for (std::size_t node = 0; node < maxGraphNodes; ++node)
        data->tracks.push_back(worstCaseTrack(0));
    return data;
}

// A schedule swap on the largest graph, running with the position and the loop start both past
// the worst-case material: 386 lookups.
void scheduleSwap(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    auto& impl = ArrangementEngineTestAccess::impl(engine);
    for (std::size_t node = 0; node < maxGraphNodes; ++node)
        impl.nodes.push_back(std::make_unique<GraphNode>());
    impl.transportRunning = true;
    impl.position = 1000;
    impl.loopStart = 1000;
    const auto schedule = worstCaseSchedule(1);
    std::uint64_t generation = 0;
    for (auto _ : state)
    {
        // The schedule is shared, so posting it again with a new generation costs one copy of
        // the header on the message thread, outside the timing.
        auto next = std::make_shared<ArrangementEngine::PreparedSchedule::Data>(*schedule);
        next->generation = ++generation;
        impl.postSchedule(std::move(next));
        const auto start = std::chrono::steady_clock::now();
        impl.applyPendingSchedule();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(scheduleSwap)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
