// A history checkpoint of a recovery package holding 1 GiB of retained takes (sixteen 64 MiB
// f32le originals) on tmpfs, against the least a careful copy could do: a plain `cp -r` of the
// package tree plus one SHA-256 pass over its media. The checkpoint copies every file through
// descriptors, proves the retained takes by their digests while validating the copy, and
// publishes it with its marker; it should stay within twice the baseline. The copy made in each
// iteration is removed with the timer paused.

#include "document/model/AudioPCMSource.h"
#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryObserver.h"
#include "platform/Sha256.h"
#include "recording/RecordingProjectSave.h"

#include "recording/RetainedTakesFixture.h"
#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

extern char** environ;

namespace quillvane::bench
{
namespace
{

namespace fs = std::filesystem;

constexpr std::size_t takeCount = 16;
constexpr std::uint64_t takeBytes = takeCount * retainedSourceBytes;

// The recovery package with its takes, saved once.
const fs::path& recoveryPackage()
{
    static const fs::path made = []
    {
        (void)installSongRules(std::make_shared<AcceptingSongRules>());
        const fs::path media = benchFolder() / "originals";
        fs::create_directories(media);
        auto session = std::make_shared<RecordingSessionState>();
        session->state = retainedTakesState(std::string(64, 'a'), media, takeCount);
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

        RecordingSavePlan plan;
        plan.song = std::make_shared<const Song>(retainedTakesSong());
        plan.session = session;
        plan.main.path = benchFolder() / "Recovery.plvp";
        plan.main.generationId = benchIdentity(1000);
        const RecordingSaveResult saved = saveRecordingProject(plan, {});
        if (saved.status != 0)
            throw std::runtime_error("the recovery package could not be saved: " + saved.message);
        fs::remove_all(media); // the package holds its own copies
        fs::create_directories(benchFolder() / "Project History");
        return plan.main.path;
    }();
    return made;
}

void BM_HistoryCheckpointOfOneGibibyteOfTakes(benchmark::State& state)
{
    const fs::path& source = recoveryPackage();
    const fs::path checkpoint = benchFolder() / "Project History" / "bench-recovery.plvp";
    const std::function<void(int)> observer = [](int) {}; // releases remove private folders at once
    const recovery_storage::RecoveryObserverScope scope(observer);
    for (auto _ : state)
    {
        if (!recovery_storage::checkpointRecoveryPackage(source, checkpoint))
        {
            state.SkipWithError("the checkpoint was not published");
            break;
        }
        state.PauseTiming();
        fs::remove_all(checkpoint);
        fs::remove(recovery_storage::historyMarkerPath(checkpoint));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(takeBytes));
}
BENCHMARK(BM_HistoryCheckpointOfOneGibibyteOfTakes)->Unit(benchmark::kMillisecond)->UseRealTime();

void hashFile(const fs::path& path)
{
    std::array<char, 65536> block;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    platform::Sha256Context context;
    if (file < 0 || !context.open())
        throw std::runtime_error("cannot hash " + path.string());
    ssize_t got = 0;
    while ((got = ::read(file, block.data(), block.size())) > 0)
        (void)context.update(block.data(), static_cast<std::size_t>(got));
    ::close(file);
    platform::Sha256Digest digest;
    (void)context.finish(digest);
    benchmark::DoNotOptimize(digest);
}

void BM_CopyTreeAndHashMediaOnce(benchmark::State& state)
{
    const fs::path& source = recoveryPackage();
    const fs::path copy = benchFolder() / "plain-copy.plvp";
    std::string program = "/bin/cp";
    std::string recursive = "-r";
    std::string from = source.string();
    std::string to = copy.string();
    char* argv[] = { program.data(), recursive.data(), from.data(), to.data(), nullptr };
    for (auto _ : state)
    {
        pid_t child = 0;
        int status = 0;
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0 ||
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("cp -r failed");
            break;
        }
        for (const auto& entry : fs::directory_iterator(copy / "RecordingState" / "Media"))
            hashFile(entry.path());
        state.PauseTiming();
        fs::remove_all(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(takeBytes));
}
BENCHMARK(BM_CopyTreeAndHashMediaOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::bench
