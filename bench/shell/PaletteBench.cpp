// One palette lookup, as paint code on every thread makes it for each colour it draws: one atomic
// load of the appearance word and a table read. Should stay within a few nanoseconds.
#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <benchmark/benchmark.h>

namespace quillvane
{
namespace
{

void lookUpEveryRole(benchmark::State& state)
{
    setAppearanceMode(appearanceSystem);
    setSystemAppearance(false, state.range(0) != 0);
    int role = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(paletteColour(role));
        role = role == paletteRoleCount - 1 ? 0 : role + 1;
    }
    state.SetLabel(state.range(0) != 0 ? "increased contrast" : "plain");
}
BENCHMARK(lookUpEveryRole)->Arg(0)->Arg(1);

} // namespace
} // namespace quillvane
