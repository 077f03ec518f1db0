// What a new Workspace and "New project" cost on the message thread. StarterSong: the starter
// song built by the ordinary edit operations and checked as a project (goal: at most 30 ms).
// HeadlessWorkspace: a whole headless Workspace built and taken down, with its document session,
// engines, plug-in host and catalog and every hosted component (goal: construction at most
// 500 ms; run it pinned to one core, e.g. `taskset -c 0`).
#include "workspace/core/StarterSong.h"
#include "workspace/core/Workspace.h"

#include "engine/InstalledSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

void StarterSong(benchmark::State& state)
{
    installRealRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::desktop::starterSong());
}

void HeadlessWorkspace(benchmark::State& state)
{
    installRealRules();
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
