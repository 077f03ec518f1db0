// Opening a MIDI history section with the largest seed the audio thread is expected to write in
// one sub-block: 128 monitored sessions with 400 remembered controllers each (51,200 records plus
// the section start). The budget of a 512-frame sub-block at 48 kHz is 10.67 ms. The ring is
// drained outside the timed part so every pass writes the whole seed.
#include "engine/realtime/MidiHistoryWriter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace quillvane
{
namespace
{

void SeedSection(benchmark::State& state)
{
    std::vector<MidiControllerEntry> controllers(400, MidiControllerEntry { 96, 1, false });
    auto held = std::make_unique<MidiHeldNoteRows>();
    auto velocities = std::make_unique<MidiHeldNoteRows>();
    std::array<MidiHistorySessionView, midiMonitorSlotCount> sessions {};
    for (std::size_t slot = 0; slot < sessions.size(); ++slot)
    {
        sessions[slot].sessionId = slot + 1;
        sessions[slot].controllers = controllers;
        sessions[slot].heldState = held.get();
        sessions[slot].velocities = velocities.get();
    }
    auto writer = std::make_unique<MidiHistoryWriter>(48000.0);
    writer->setOwner(1);
    MidiHistorySubBlock block;
    block.scheduleInstalled = true;
    for (auto _ : state)
    {
        ++block.seekGeneration;
        writer->updateSection(block, sessions);
        state.PauseTiming();
        benchmark::DoNotOptimize(writer->takeRecords());
        state.ResumeTiming();
    }
    state.counters["records"] =
        static_cast<double>(writer->ring().writeCounter()) / static_cast<double>(state.iterations());
}
BENCHMARK(SeedSection)->Unit(benchmark::kMillisecond);

// One live event as the monitor sessions hand it to the history, as received and once played.
void RecordEvent(benchmark::State& state)
{
    auto writer = std::make_unique<MidiHistoryWriter>(48000.0);
    writer->setOwner(1);
    MidiHistorySubBlock block;
    block.scheduleInstalled = true;
    writer->updateSection(block, {});
    const LiveMidiEvent event {};
    std::size_t written = 0;
    for (auto _ : state)
    {
        writer->recordEvent(event, 1, false, false, false);
        writer->recordEvent(event, 1, true, false, false);
        written += 2;
        if (written >= MidiHistoryRing::capacity - 2)
        {
            state.PauseTiming();
            benchmark::DoNotOptimize(writer->takeRecords());
            written = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(RecordEvent);

} // namespace
} // namespace quillvane
