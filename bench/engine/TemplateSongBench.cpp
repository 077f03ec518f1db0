// Building the song of a new project from a template, with the real factory sounds and project
// check. "New project" runs it on the message thread, so the slowest build (the trap demo: five
// generated parts, the drum kit split and the full project check) must stay well under 100 ms.
#include "document/generators/LoopMaker.h"
#include "document/generators/ProjectTemplates.h"
#include "support/RealSongRules.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void TemplateSong(benchmark::State& state, const char* id, bool demo)
{
    quillvane::bench::installRealSongRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::songFromTemplate(id, demo, ""));
}

void LoopMakerEightBarsWithDrums(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::makeLoopMakerSong("loop-maker", { true, "", 8, true }));
}

BENCHMARK_CAPTURE(TemplateSong, TrapDemo, "trap", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TemplateSong, TrapEmpty, "trap", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TemplateSong, TechnoDemo, "techno", true)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopMakerEightBarsWithDrums)->Unit(benchmark::kMillisecond);

} // namespace
