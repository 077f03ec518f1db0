// Live MIDI and its history measured through the render core, one 512-frame block at 48 kHz
// (10.67 ms) of a song with 64 MIDI tracks on the built-in role voices:
// - QuietMonitoredBlock: 64 monitored tracks, an owner set, nothing played (what the other two
//   add to);
// - ServiceFullQueue: 2,048 queued note events over the 64 tracks written to the history in the
//   block (budget 10%); with argument 1 the sessions own their input, so the block also starts
//   and releases 1,024 role voices and renders them, with 0 they keep the notes' state without
//   sounding them (the servicing alone);
// - SeedSection: a new owner makes the block open a section seeded from 128 sessions holding
//   400 remembered controllers each, 51,200 seed records (budget 25%).
// The history is drained, and released notes ring out, outside the timed part.
#include "engine/ArrangementEngine.h"

#include "engine/monitor/MidiInputQueue.h"
#include "support/NumberedTrackSong.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int blockFrames = 512;

struct Rig
{
    explicit Rig(int sessionsPerTrack, bool firstOwnsInput = true)
    {
        engine->loadSong(bench::numberedTrackSong(64, 0, 64), false, 48000.0);
        for (int round = 0; round < sessionsPerTrack; ++round)
            for (int track = 0; track < 64; ++track)
                sessions.push_back(
                    engine->openMidiMonitor("t" + std::to_string(track), round == 0 && firstOwnsInput));
        render();
    }

    void render(int blocks = 1)
    {
        for (int block = 0; block < blocks; ++block)
            engine->processTestAudioBlock(left.data(), right.data(), blockFrames);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    std::vector<std::uint64_t> sessions;
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
};

void QuietMonitoredBlock(benchmark::State& state)
{
    Rig rig(1);
    rig.engine->setMidiHistoryQueue(1);
    rig.render();
    for (auto _ : state)
    {
        rig.render();
        state.PauseTiming();
        benchmark::DoNotOptimize(rig.engine->takeMidiHistoryRecords());
        state.ResumeTiming();
    }
}
BENCHMARK(QuietMonitoredBlock)->Unit(benchmark::kMillisecond);

void ServiceFullQueue(benchmark::State& state)
{
    Rig rig(1, state.range(0) != 0);
    rig.engine->setMidiHistoryQueue(1);
    rig.render();
    std::size_t records = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each track plays 16 notes on and off: 32 events, 2,048 in all.
        for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
        {
            const bool on = index < MidiInputQueue::capacity / 2;
            const LiveMidiEvent event { on ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff,
                                        0,
                                        1,
                                        static_cast<std::int32_t>(48 + (index / 64) % 16),
                                        on ? 100 : 0,
                                        0.0,
                                        false,
                                        true };
            benchmark::DoNotOptimize(rig.engine->postMidiEvent(rig.sessions[index % 64], event));
        }
        state.ResumeTiming();
        rig.render();
        state.PauseTiming();
        records += rig.engine->takeMidiHistoryRecords().size();
        rig.render(50); // the released notes ring out
        (void)rig.engine->takeMidiHistoryRecords();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(ServiceFullQueue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SeedSection(benchmark::State& state)
{
    Rig rig(2);
    // 400 data-increment entries per session: each one is kept, none overwrites the last.
    const LiveMidiEvent increment { LiveMidiEventKind::controller, 0, 1, 96, 1, 0.0, false, true };
    for (int entry = 0; entry < 400; ++entry)
    {
        for (const std::uint64_t session : rig.sessions)
            benchmark::DoNotOptimize(rig.engine->postMidiEvent(session, increment));
        if (entry % 8 == 7)
            rig.render();
    }
    rig.render();
    std::uint64_t owner = 1;
    std::size_t records = 0;
    for (auto _ : state)
    {
        rig.engine->setMidiHistoryQueue(++owner);
        rig.render();
        state.PauseTiming();
        records += rig.engine->takeMidiHistoryRecords().size();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(SeedSection)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
