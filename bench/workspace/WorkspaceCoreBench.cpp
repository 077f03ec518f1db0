// What a new Workspace and "New project" cost on the message thread. StarterSong: the starter
// song built by the ordinary edit operations and checked as a project (goal: at most 30 ms).
// HeadlessWorkspace: a whole headless Workspace built (its teardown is not timed), with its
// document session, engines, plug-in host and catalog and every hosted component (goal: at most
// 500 ms on one core, e.g. under `taskset -c 0`). The first Workspace of a process also pays for
// what is built once per process (the starter samplers, JUCE's desktop) and for the first touch
// of the engine's realtime buffers; a run of one iteration in a fresh process
// (--benchmark_min_time=0.0000001) measures that case.
#include "workspace/core/StarterSong.h"
#include "workspace/core/Workspace.h"

#include "support/RealSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void StarterSong(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::desktop::starterSong());
}

void HeadlessWorkspace(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    for (auto _ : state)
    {
        auto workspace = std::make_unique<quillvane::desktop::Workspace>(true);
        benchmark::DoNotOptimize(workspace.get());
        state.PauseTiming();
        workspace.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(StarterSong)->Unit(benchmark::kMillisecond);
BENCHMARK(HeadlessWorkspace)->Unit(benchmark::kMillisecond);

} // namespace
