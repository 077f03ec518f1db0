/*
 * Times how long finishPass takes to close one MIDI take pass on a 1,000-bar, fixed-tempo song.
 * fillToTheLimits fills the MidiTakeAssembly up to its note and controller limits outside the
 * timing. Only the finishPass call is measured. The returned take is also freed untimed, so the
 * figure covers sorting and overlap cutting alone.
 */
#include "engine/take/MidiTakeAssembly.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace quillvane
{
namespace
{

// 3,840,000 ticks over 1,000 bars is 3,840 ticks per bar, i.e. four quarters of 960 ticks.
constexpr std::int64_t takeEndTick = 3'840'000; // 1,000 bars

Song longSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.explicitEndTick = takeEndTick;
    return song;
}

// At 120 bpm a quarter lasts 0.5 s, so 960 ticks per quarter gives 1,920 ticks per second; the
// take end, 3,840,000, maps to 2,000 s.
double takeSecondsAt(std::int64_t tick)
{
    return static_cast<double>(tick) / 1920.0;
}

// A pass filled to both limits with events that arrive latest first, so that closing it has to
// sort everything and cut overlaps on every pitch.
void fillToTheLimits(MidiTakeAssembly& assembly, const Song& song)
{
    // Restarting at tick 0 and time 0 lets the same assembly be refilled on every iteration.
    assembly.begin(song, 0, 0.0);
    const auto notes = static_cast<std::int64_t>(MidiTakeAssembly::maximumNotes);
    for (std::int64_t index = 0; index < notes; ++index)
    {
        // Ticks count down by 16 from notes * 16 to 16, and each note lasts 8 ticks; pitches cycle
        // through 0 to 127.
        const auto tick = (notes - index) * 16;
        const auto pitch = static_cast<int>(index % 128);
        assembly.noteOn(pitch, 100, takeSecondsAt(tick));
        assembly.noteOff(pitch, takeSecondsAt(tick + 8));
    }
    const auto entries = static_cast<std::int64_t>(MidiTakeAssembly::maximumControllerEntries);
    for (std::int64_t index = 0; index < entries; ++index)
    {
        // Entries count down by 8 ticks; every fourth is a pitch bend whose value, index % 16384,
        // stays within the 14-bit range.
        const auto tick = (entries - index) * 8;
        if (index % 4 == 0)
            assembly.pitchBend(static_cast<int>(index % 16384), takeSecondsAt(tick));
        else
            assembly.controller(96, 0, takeSecondsAt(tick));
    }
    assembly.controller(64, 127, takeSecondsAt(takeEndTick - 1)); // dropped: the lists are full
}

void finishPassAtTheLimits(benchmark::State& state)
{
    const Song song = longSong();
    MidiTakeAssembly assembly;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillToTheLimits(assembly, song);
        state.ResumeTiming();
        auto take = assembly.finishPass(takeSecondsAt(takeEndTick));
        benchmark::DoNotOptimize(take);
        state.PauseTiming();
        // Resetting the take here keeps its deallocation out of the measured time.
        take = {};
        state.ResumeTiming();
    }
}
// The iteration count is fixed at five, since every iteration also pays for an untimed fill to
// both limits.
BENCHMARK(finishPassAtTheLimits)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace quillvane
