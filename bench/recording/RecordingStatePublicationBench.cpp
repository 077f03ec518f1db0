// Publishing 512 MiB of new takes (eight 64 MiB f32le files on tmpfs) as the first generation of
// a new project, through all four steps, against one SHA-256 pass over the same bytes in memory.
// The takes are copied into staging once, hashed and sample-checked in the same pass, moved in
// by rename, then proved again where they land: by the storage walk, after the move, before the
// base commit and by the confirming load. That is about six hashing passes, so the whole
// publication should take at most 8 times the hash. Bytes processed are reported.

#include "platform/FileOperations.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingStatePublication.h"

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

struct Takes
{
    fs::path candidate;
    PreparedRecordingStateRequest request;
};

const Takes& takes()
{
    static const Takes made = []
    {
        (void)installSongRules(std::make_shared<AcceptingSongRules>());
        Takes built;
        built.candidate = benchFolder() / "Candidate.plvp";
        saveProjectPackage(retainedTakesSong(), built.candidate);
        fs::create_directories(benchFolder() / "takes");
        built.request.state = retainedTakesState(
            platform::sha256Hex(benchFileText(built.candidate / "Project.plv")), benchFolder() / "takes");
        for (const auto& source : built.request.state.audioSources)
            built.request.audioSourceFiles[source.id] = benchFolder() / "takes" / (source.sha256 + ".pcm");
        built.request.candidatePath = built.candidate;
        return built;
    }();
    return made;
}

void BM_PublishNewTakesOnTmpfs(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<AcceptingSongRules>());
    const Takes& made = takes();
    const fs::path target = benchFolder() / "Song.plv";
    for (auto _ : state)
    {
        PreparedRecordingStateRequest request = made.request;
        request.targetPath = target;
        auto prepared = prepareRecordingState(request, {});
        publishRecordingState(*prepared);
        verifyRecordingBaseCommit(*prepared);
        state.PauseTiming(); // the caller's base commit
        fs::copy_file(made.candidate / "Project.plv", benchFolder() / "base.tmp",
                      fs::copy_options::overwrite_existing);
        if (platform::renameReplacing(benchFolder() / "base.tmp", target) != 0)
            state.SkipWithError("base commit failed");
        state.ResumeTiming();
        confirmRecordingPublication(*prepared);
        state.PauseTiming(); // a fresh project for the next round
        prepared.reset();
        fs::remove_all(benchFolder() / ".Song.plv.recording-state");
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(retainedBytes));
}
BENCHMARK(BM_PublishNewTakesOnTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256OfNewTakesInMemory(benchmark::State& state)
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
BENCHMARK(BM_Sha256OfNewTakesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::bench
