// Saving a project with 512 MiB of retained takes (eight 64 MiB f32le originals, read from disk
// sources on tmpfs) over an existing package, alternating between two songs so that every save
// publishes a new musical document and a new generation, against one SHA-256 pass over the
// same bytes in memory. Each original is written out of its asset and hashed, copied into the
// Recording State staging and hashed, moved in, and proved again by the preparation's checks,
// the confirmation and the closing read-back; the save should stay within 12 times the hash.
// The counters give the bytes read and written through system calls per retained byte.

#include "document/model/AudioPCMSource.h"
#include "recording/RecordingProjectSave.h"

#include "recording/RetainedTakesFixture.h"
#include "support/AcceptingSongRules.h"
#include "support/ScopedSongRules.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace quillvane::bench
{
namespace
{

namespace fs = std::filesystem;

struct IoCounters
{
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};

// This process's bytes through read and write calls so far.
IoCounters processIo()
{
    std::ifstream stream("/proc/self/io");
    IoCounters counters;
    std::string key;
    std::uint64_t value = 0;
    while (stream >> key >> value)
    {
        if (key == "rchar:")
            counters.read = value;
        else if (key == "wchar:")
            counters.written = value;
    }
    return counters;
}

struct SaveInputs
{
    std::shared_ptr<const Song> songs[2];
    std::shared_ptr<const RecordingSessionState> session;
    RecordingProjectPublication last; // what the package holds now
};

SaveInputs& inputs()
{
    static SaveInputs made = []
    {
        (void)installSongRules(std::make_shared<AcceptingSongRules>());
        SaveInputs built;
        Song other = retainedTakesSong();
        Track extra;
        extra.id = "track-b";
        extra.name = "Other";
        other.tracks.push_back(extra);
        built.songs[0] = std::make_shared<const Song>(retainedTakesSong());
        built.songs[1] = std::make_shared<const Song>(std::move(other));

        const fs::path media = benchFolder() / "originals";
        fs::create_directories(media);
        auto session = std::make_shared<RecordingSessionState>();
        session->state = retainedTakesState(std::string(64, 'a'), media);
        auto resources = std::make_shared<RecordingSessionResources>();
        for (const auto& source : session->state->audioSources)
        {
            auto asset = std::make_shared<AudioAsset>();
            asset->id = source.assetId;
            asset->name = source.name;
            asset->sampleRate = source.sampleRate;
            asset->channels = source.channels;
            asset->checksum = source.sha256;
            asset->diskSource = openAudioPCMSource(media / (source.sha256 + ".pcm"), source.channels, true,
                                                   source.frameCount, source.sampleRate, false);
            resources->audioOriginals.emplace(source.id, asset);
        }
        session->resources = resources;
        built.session = session;

        RecordingSavePlan plan;
        plan.song = built.songs[0];
        plan.session = built.session;
        plan.main.path = benchFolder() / "Song.plvp";
        plan.main.generationId = benchIdentity(1000);
        RecordingSaveResult first = saveRecordingProject(plan, {});
        if (first.status != 0)
            throw std::runtime_error("the first save failed: " + first.message);
        built.last = first.main;
        return built;
    }();
    return made;
}

void BM_SaveRetainedTakesOverExistingPackageOnTmpfs(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<AcceptingSongRules>());
    SaveInputs& made = inputs();
    static std::uint64_t round = 0; // generations stay fresh across the runs of this function
    IoCounters total;
    for (auto _ : state)
    {
        RecordingSavePlan plan;
        plan.song = made.songs[(round + 1) % 2];
        plan.session = made.session;
        plan.main.path = made.last.path;
        plan.main.projectSha256 = made.last.projectSha256;
        plan.main.indexSha256 = made.last.indexSha256;
        plan.main.windowsStateSha256 = made.last.windowsStateSha256;
        plan.main.generationId = benchIdentity(1001 + round++);
        const IoCounters before = processIo();
        const RecordingSaveResult result = saveRecordingProject(plan, {});
        const IoCounters after = processIo();
        if (result.status != 0)
        {
            state.SkipWithError(result.message.c_str());
            break;
        }
        total.read += after.read - before.read;
        total.written += after.written - before.written;
        made.last = result.main;
    }
    const auto saved = static_cast<double>(state.iterations()) * static_cast<double>(retainedBytes);
    state.counters["read_per_retained_byte"] = static_cast<double>(total.read) / saved;
    state.counters["written_per_retained_byte"] = static_cast<double>(total.written) / saved;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(retainedBytes));
}
BENCHMARK(BM_SaveRetainedTakesOverExistingPackageOnTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256OfRetainedTakesInMemory(benchmark::State& state)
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
BENCHMARK(BM_Sha256OfRetainedTakesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::bench
