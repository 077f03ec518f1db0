// A recovery written by the persistence service for a song with 256 MiB of takes (four 64 MiB
// f32le originals held in memory-mapped files) on tmpfs, against one SHA-256 pass over the same
// bytes. The recovery stages the package privately, writes every take, reads the pair back and
// publishes it; it should stay within fifteen SHA-256 passes. The counters give the bytes the
// process read and wrote (rchar, wchar of /proc/self/io) per retained byte.

#include "document/model/AudioPCMSource.h"
#include "persistence/PersistenceService.h"
#include "platform/Sha256.h"

#include "recording/RetainedTakesFixture.h"
#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::bench
{
namespace
{

namespace fs = std::filesystem;

// The bench uses four takes to match the SHA-256 baseline's four passes over the same PCM.
constexpr std::size_t takeCount = 4;
// This is the retained total that the per-byte counters and SetBytesProcessed are based on.
constexpr std::uint64_t takeBytes = takeCount * retainedSourceBytes;

struct Recording
{
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session;
    fs::path media;
};

const Recording& recording()
{
    // The function-local static builds the files, rules and session once, on the first call,
    // before the timing loop starts.
    static const Recording made = []
    {
        (void)installSongRules(std::make_shared<AcceptingSongRules>());
        Recording result;
        result.media = benchFolder() / "service-originals";
        fs::create_directories(result.media);
        auto session = std::make_shared<RecordingSessionState>();
        session->state = retainedTakesState(std::string(64, 'a'), result.media, takeCount);
        auto resources = std::make_shared<RecordingSessionResources>();
        for (const auto& source : session->state->audioSources)
        {
            auto asset = std::make_shared<AudioAsset>();
            asset->id = source.assetId;
            asset->name = source.name;
            asset->sampleRate = source.sampleRate;
            asset->channels = source.channels;
            asset->checksum = source.sha256;
            // Each asset reads its PCM from "<sha256>.pcm" in the media folder, and the resources
            // are keyed by source id.
            asset->diskSource = openAudioPCMSource(result.media / (source.sha256 + ".pcm"), source.channels,
                                                   true, source.frameCount, source.sampleRate, false);
            resources->audioOriginals.emplace(source.id, asset);
        }
        session->resources = resources;
        result.session = session;
        result.song = std::make_shared<const Song>(retainedTakesSong());
        return result;
    }();
    return made;
}

// Bytes read and written by the whole process so far.
std::pair<std::uint64_t, std::uint64_t> processIo()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    // The file holds "key: value" lines, so keys keep their colon. Unknown keys are skipped, and
    // if the file cannot be opened both results stay 0.
    while (io >> key >> value)
    {
        if (key == "rchar:")
            read = value;
        else if (key == "wchar:")
            written = value;
    }
    return { read, written };
}

void BM_ServiceRecoveryOf256MiBOfTakes(benchmark::State& state)
{
    const Recording& made = recording();
    const fs::path workspace = benchFolder() / "service-workspace";
    PersistenceService::Options options;
    // No delay before a scheduled recovery starts, and completion callbacks are dropped without
    // running.
    options.recoveryDelay = 0;
    options.completionDispatcher = [](std::function<void()>) {};
    options.unplacedTakesDirectory = workspace / "Unplaced Takes";
    options.prepareStorage = [workspace] { fs::create_directories(workspace); };
    PersistenceService service(options);
    EditContext context;
    context.identity = 1;
    context.snapshot = made.song;
    context.recordings = made.session;
    // rchar and wchar count bytes through read and write calls for the whole process, including
    // cached I/O. The before and after readings cover only the iterations.
    const auto before = processIo();
    for (auto _ : state)
    {
        service.scheduleRecovery(made.song, context, workspace / "Recovery.plvp", {});
        // Waiting here makes each iteration time one complete recovery.
        service.waitUntilIdle(false);
    }
    const auto after = processIo();
    // This wait comes after the second reading, so any I/O it waits for is not counted.
    service.waitUntilIdle(false);
    // Example: with 3 iterations, reading 6 × takeBytes in total gives readPerRetainedByte = 6 / 3
    // = 2.0.
    const double retained = static_cast<double>(takeBytes) * static_cast<double>(state.iterations());
    state.counters["readPerRetainedByte"] = static_cast<double>(after.first - before.first) / retained;
    state.counters["writtenPerRetainedByte"] = static_cast<double>(after.second - before.second) / retained;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(takeBytes));
    // A recovery package without RecordingState marks the run as an error.
    if (!fs::exists(workspace / "Recovery.plvp" / "RecordingState"))
        state.SkipWithError("the recovery holds no takes");
}
// Real time is measured, so the time blocked in waitUntilIdle counts.
BENCHMARK(BM_ServiceRecoveryOf256MiBOfTakes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneSha256PassOver256MiB(benchmark::State& state)
{
    // The same in-memory PCM is hashed takeCount times, so the bytes processed match the recovery
    // bench for a direct comparison.
    const std::string& pcm = retainedTakePcm();
    for (auto _ : state)
        for (std::size_t n = 0; n < takeCount; ++n)
            benchmark::DoNotOptimize(platform::sha256Hex(pcm));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(takeBytes));
}
BENCHMARK(BM_OneSha256PassOver256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::bench
