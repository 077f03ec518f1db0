// Creating the processor of a factory preset's slot: reading its description text, building the
// processor and applying the preset's values, as the engine does for every built-in slot it
// plays. One iteration creates one processor for each instrument and effect preset (the 808
// presets are sampler sounds); the budget is 2 ms per processor: read "ms_per_processor".

#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/FactoryPresets.h"
#include "instruments/FactorySoundStates.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{

void createPresetProcessors(benchmark::State& state)
{
    std::vector<quillvane::PluginState> slots;
    for (const auto& preset : quillvane::factoryPresetCatalog())
        if (preset.kind != "808")
            slots.push_back(quillvane::builtinPresetPluginState(preset.id));

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& slot : slots)
        {
            auto processor = quillvane::createBuiltinProcessor(slot);
            benchmark::DoNotOptimize(processor.get());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["processors"] = static_cast<double>(slots.size());
    state.counters["ms_per_processor"] =
        seconds * 1000.0 / (static_cast<double>(state.iterations()) * static_cast<double>(slots.size()));
}
BENCHMARK(createPresetProcessors)->Unit(benchmark::kMillisecond);

} // namespace
