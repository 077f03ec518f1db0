// Loading a Recording State against the bound it should stay close to: a package on tmpfs whose
// current generation retains 512 MiB of f32le PCM in eight files, versus one SHA-256 pass over
// the same bytes in memory. The load reads every retained byte once (hashing and sample-checking
// it in the same pass) besides a few small documents, so it should stay within about 1.3 times
// the hash. Bytes processed are reported.

#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateLoad.h"

#include "recording/RetainedTakesFixture.h"
#include "support/AcceptingSongRules.h"
#include "support/ScopedSongRules.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quillvane::bench
{
namespace
{

namespace fs = std::filesystem;

fs::path benchProject()
{
    static const fs::path project = []
    {
        (void)installSongRules(std::make_shared<AcceptingSongRules>());
        const fs::path made = benchFolder() / "Song.plvp";
        saveProjectPackage(retainedTakesSong(), made);
        const fs::path folder = made / "RecordingState";
        fs::create_directories(folder / "Media");
        RecordingState state =
            retainedTakesState(platform::sha256Hex(benchFileText(made / "Project.plv")), folder / "Media");
        canonicalizeRecordingState(state);
        const std::string stateText = serializeRecordingState(state);
        fs::create_directories(folder / "Generations" / state.generationId);
        writeBenchFile(folder / "Generations" / state.generationId / "state.json", stateText);
        RecordingIndex index;
        index.documentId = state.documentId;
        index.states = { { state.baseSha256, state.generationId, state.serial,
                           platform::sha256Hex(stateText) } };
        writeBenchFile(folder / "manifest.json", serializeRecordingIndex(index));

        const RecordingStateLoad check = loadRecordingState(made, {});
        if (check.status != RecordingStateLoadStatus::loaded)
            throw std::runtime_error("the benchmark state does not load: " + check.message);
        return made;
    }();
    return project;
}

void BM_LoadRecordingStateOnTmpfs(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<AcceptingSongRules>());
    const fs::path project = benchProject();
    for (auto _ : state)
    {
        const RecordingStateLoad load = loadRecordingState(project, {});
        if (load.status != RecordingStateLoadStatus::loaded)
            state.SkipWithError(load.message.c_str());
        benchmark::DoNotOptimize(load.state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(retainedBytes));
}
BENCHMARK(BM_LoadRecordingStateOnTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256OfRetainedBytesInMemory(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<AcceptingSongRules>());
    const std::string& bytes = retainedTakePcm();
    for (auto _ : state)
    {
        for (std::size_t n = 0; n < retainedSourceCount; ++n)
            benchmark::DoNotOptimize(platform::sha256Hex(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(retainedBytes));
}
BENCHMARK(BM_Sha256OfRetainedBytesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::bench
