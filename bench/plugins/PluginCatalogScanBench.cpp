// Scans of 20 copies of the test effect through the plug-in catalog, as the application runs
// them: the first full scan (one scanner run per module), and a rescan where nothing changed,
// which must cost one fingerprint per module and no scanner run. Target for the unchanged
// rescan: under 0.5 s.

#include "plugins/PluginCatalog.h"
#include "support/ScratchFolder.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;

constexpr int moduleCount = 20;

// A private folder with the modules and the catalog file, removed afterwards.
class BenchFolder
{
public:
    BenchFolder()
    {
        const fs::path effect(QUILLVANE_TEST_EFFECT);
        const fs::path binary = effect / "Contents" / "x86_64-linux" / (effect.stem().string() + ".so");
        for (int index = 0; index < moduleCount; ++index)
        {
            const std::string name = "BenchEffect" + std::to_string(index);
            const fs::path folder = root / "plugins" / (name + ".vst3") / "Contents" / "x86_64-linux";
            fs::create_directories(folder);
            fs::copy_file(binary, folder / (name + ".so"));
        }
    }

    quillvane::PluginCatalogOptions options(const std::string& catalogName) const
    {
        quillvane::PluginCatalogOptions result;
        result.catalogPath = (root / catalogName).string();
        result.scannerPath = QUILLVANE_PLUGIN_SCANNER;
        result.folders = { (root / "plugins").string() };
        result.includeDefaults = false;
        return result;
    }

    quillvane::bench::ScratchFolder scratch;
    fs::path root = scratch.path();
};

bool runScan(quillvane::PluginCatalog& catalog, benchmark::State& state)
{
    if (!catalog.startScan(quillvane::PluginScanMode::scanChanges))
    {
        state.SkipWithError("the scan did not start");
        return false;
    }
    while (catalog.status().scanning)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto status = catalog.status();
    if (!status.message.empty() || status.completed != moduleCount)
    {
        state.SkipWithError("the scan did not complete");
        return false;
    }
    return true;
}

void BM_FirstFullScanOf20Modules(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchFolder folder;
    int run = 0;
    for (auto _ : state)
    {
        quillvane::PluginCatalog catalog(folder.options("catalog-" + std::to_string(run++) + ".json"));
        if (!runScan(catalog, state))
            break;
    }
}
BENCHMARK(BM_FirstFullScanOf20Modules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnchangedRescanOf20Modules(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BenchFolder folder;
    quillvane::PluginCatalog catalog(folder.options("catalog.json"));
    if (!runScan(catalog, state))
        return;
    for (auto _ : state)
        if (!runScan(catalog, state))
            break;
}
BENCHMARK(BM_UnchangedRescanOf20Modules)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
