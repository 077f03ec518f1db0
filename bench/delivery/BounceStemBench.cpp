// The engine-only song of one stem of a 64-stem bounce: 64 MIDI tracks of 1,563 notes each
// (100,032 notes) over eight buses, with two kick tracks keying compressors on the buses. Every
// stem of a delivery builds one of these before it renders; the goal is under 10 ms per stem.
// Items are stems.

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceStemSong.h"
#include "engine/AudioRenderSink.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace quillvane
{
namespace
{

constexpr int trackCount = 64;
constexpr int busCount = 8;
constexpr int notesPerTrack = 1'563;
constexpr std::int64_t noteSpacing = 240;

Song stemSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = static_cast<std::int32_t>(notesPerTrack * noteSpacing / 3840 + 1);
    for (int b = 0; b < busCount; ++b)
    {
        RoutingNode bus;
        bus.id = "bus-" + std::to_string(b);
        bus.name = "Bus " + std::to_string(b + 1);
        song.routingNodes.push_back(bus);
    }
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t + 1);
        track.outputTarget = "bus-" + std::to_string(t % busCount);
        if (t < 2)
        {
            Send key;
            key.id = "key-" + std::to_string(t);
            key.targetId = "bus-" + std::to_string(t + 2);
            key.sidechain = true;
            track.sends.push_back(key);
        }
        std::vector<Note> notes;
        notes.reserve(notesPerTrack);
        for (int i = 0; i < notesPerTrack; ++i)
        {
            Note note;
            note.start = i * noteSpacing;
            note.length = 180;
            note.pitch = 36 + (i + t) % 60;
            notes.push_back(note);
        }
        track.notes = std::move(notes);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

std::shared_ptr<const MidiBouncePlan> stemPlan()
{
    auto plan = std::make_shared<MidiBouncePlan>();
    const auto song = stemSong();
    plan->song = std::make_shared<const Song>(song);
    for (const auto& track : song.tracks)
        plan->stems.push_back({ track.name + " bounce", { track.id }, {} });
    plan->sampleRate = 48000.0;
    plan->endTick = arrangementEndTick(song);
    plan->endSeconds = secondsAtTick(song, plan->endTick);
    plan->endFrame = static_cast<std::uint64_t>(std::llround(plan->endSeconds * plan->sampleRate));
    plan->totalFrames = plan->endFrame;
    return plan;
}

void BM_BounceStemSong(benchmark::State& state)
{
    const auto plan = stemPlan();
    const auto stem = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state)
    {
        auto built = buildBounceStemSong(*plan, stem, AudioRenderControl {}, true);
        benchmark::DoNotOptimize(built);
    }
    state.SetItemsProcessed(state.iterations());
}

// Stem 2 feeds a bus that track 0 keys: its song keeps track 0 as a silent detector source.
BENCHMARK(BM_BounceStemSong)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
