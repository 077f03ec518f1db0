// One module scanned end to end, as the catalog's scan thread does it: the scanner is started
// in its run folder, JUCE starts up, the test effect is loaded, the result is written, read
// back and checked, and the child and its folder are cleaned up. Target: under 2 s.

#include "plugins/ScannerLauncher.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{

void BM_ScanOneModuleEndToEnd(benchmark::State& state)
{
    quillvane::PluginCandidate candidate;
    candidate.format = "VST3";
    candidate.identifier = QUILLVANE_TEST_EFFECT;
    candidate.fingerprint = "bench";
    quillvane::PluginCatalogOptions options;
    options.scannerPath = QUILLVANE_PLUGIN_SCANNER;
    const std::atomic<bool> cancel { false };
    for (auto _ : state)
    {
        auto result = quillvane::runScannerProcess(candidate, options, cancel);
        if (!result.message.empty())
        {
            state.SkipWithError(result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScanOneModuleEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
