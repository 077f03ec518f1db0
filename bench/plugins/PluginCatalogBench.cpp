// The two file-system costs of a catalog scan's start: reading a full catalog (16 MiB, 50,000
// records, through every check of the guarded reader and the record reader) and fingerprinting
// a large bundle (10,000 files). Targets: under 2 s and under 0.5 s.

#include "plugins/GuardedJsonFile.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginCatalogReader.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t records = 50'000;
constexpr std::size_t bundleFiles = 10'000;

std::filesystem::path benchFolder()
{
    static const std::filesystem::path folder = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// A catalog file of 16 MiB holding 50,000 records. The reader counts at most 2,000,000 values
// (keys, texts, brackets and commas), about 40 per record at 50,000 records, so records at this
// count carry only the keys a discovered module needs; descriptor texts fill the bytes.
std::filesystem::path fullCatalog()
{
    static const std::filesystem::path path = []
    {
        const auto record = [](std::size_t i, std::size_t padding)
        {
            const std::string module = "/v/" + std::to_string(i / 4) + ".vst3";
            return "{\"name\":\"S" + std::to_string(i) + "\",\"format\":\"VST3\",\"identifier\":\"" + module +
                   "\",\"location\":\"" + module + "\",\"descriptionXml\":\"<P n='" +
                   std::string(padding, 'x') + "'/>\"}";
        };
        const auto document = [&](std::size_t padding)
        {
            std::string text = "{\"schema\":1,\"plugins\":[";
            for (std::size_t i = 0; i < records; ++i)
                text += (i == 0 ? "" : ",") + record(i, padding);
            return text + "]}";
        };
        const std::size_t base = document(0).size();
        std::string text = document((pluginCatalogByteLimit - base) / records);
        text.resize(pluginCatalogByteLimit, ' ');
        const auto file = benchFolder() / "PluginCatalog.json";
        std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return file;
    }();
    return path;
}

std::filesystem::path largeBundle()
{
    static const std::filesystem::path bundle = []
    {
        const auto root = benchFolder() / "Large.vst3";
        for (std::size_t i = 0; i < bundleFiles; ++i)
        {
            const auto folder = root / "Contents" / "Resources" / ("group" + std::to_string(i / 100));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / ("file" + std::to_string(i) + ".bin")) << i;
        }
        return root;
    }();
    return bundle;
}

void BM_ReadFullCatalog(benchmark::State& state)
{
    const juce::File file(fullCatalog().string());
    state.counters["bytes"] = static_cast<double>(file.getSize());
    for (auto _ : state)
    {
        const auto entries = readPluginCatalogDocument(readGuardedJsonFile(file));
        if (entries.size() != records)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_ReadFullCatalog)->Unit(benchmark::kMillisecond);

void BM_FingerprintLargeBundle(benchmark::State& state)
{
    const auto bundle = largeBundle();
    for (auto _ : state)
    {
        const std::string fingerprint = moduleFingerprint(bundle, nullptr);
        benchmark::DoNotOptimize(fingerprint.data());
    }
}
BENCHMARK(BM_FingerprintLargeBundle)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
