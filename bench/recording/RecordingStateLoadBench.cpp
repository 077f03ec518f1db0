// Loading a Recording State against the bound it should stay close to: a package on tmpfs whose
// current generation retains 512 MiB of f32le PCM in eight files, versus one SHA-256 pass over
// the same bytes in memory. The load reads every retained byte once (hashing and sample-checking
// it in the same pass) besides a few small documents, so it should stay within about 1.3 times
// the hash. Bytes processed are reported.

#include "document/generators/DefaultSong.h"
#include "platform/Sha256.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateLoad.h"

#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <bit>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{

using namespace quillvane;
namespace fs = std::filesystem;

constexpr std::size_t sourceCount = 8;
constexpr std::size_t sourceBytes = 64u * 1024 * 1024;
constexpr std::size_t retainedBytes = sourceCount * sourceBytes;

fs::path createdFolder;
struct RemoveBenchFolder
{
    ~RemoveBenchFolder()
    {
        std::error_code ignored;
        if (!createdFolder.empty())
            fs::remove_all(createdFolder, ignored);
    }
} removeBenchFolder;

// Shared memory is tmpfs on Linux; fall back to the temporary folder elsewhere.
fs::path benchFolder()
{
    static const fs::path folder = []
    {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string name = (base / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        createdFolder = fs::canonical(name);
        return createdFolder;
    }();
    return folder;
}

std::string identity(std::uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

// One retained source: finite random samples, the first one telling the sources apart.
const std::string& sourcePcm()
{
    static const std::string bytes = []
    {
        std::string made(sourceBytes, '\0');
        std::mt19937 random(60);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (std::size_t i = 0; i < made.size(); i += 4)
        {
            const auto bits = std::bit_cast<std::uint32_t>(sample(random));
            for (int b = 0; b < 4; ++b)
                made[i + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
        }
        return made;
    }();
    return bytes;
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path.string());
}

std::string fileText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// A package whose Recording State holds one audio group of eight passes, each a take of its own
// 64 MiB source; the takes are not placed in the song, so only the retained files carry PCM.
fs::path benchProject()
{
    static const fs::path project = []
    {
        (void)installSongRules(std::make_shared<bench::AcceptingSongRules>());
        const fs::path made = benchFolder() / "Song.plvp";
        Song song = makeDefaultSong("Load bench", ProjectSettings {});
        Track audio;
        audio.id = "track-a";
        audio.name = "Audio";
        audio.trackKind = 1;
        song.tracks.push_back(audio);
        saveProjectPackage(song, made);

        RecordingState state;
        state.documentId = identity(1);
        state.generationId = identity(2);
        state.baseSha256 = platform::sha256Hex(fileText(made / "Project.plv"));
        RecordingGroup group;
        group.id = identity(3);
        group.name = "Takes";
        group.destinationTrackIds = { "track-a" };
        group.length = 1000;
        const fs::path folder = made / "RecordingState";
        fs::create_directories(folder / "Media");
        fs::create_directories(folder / "Generations" / state.generationId);
        for (std::size_t n = 0; n < sourceCount; ++n)
        {
            std::string pcm = sourcePcm();
            pcm[0] = static_cast<char>(n);
            RecordingAudioSource source;
            source.id = identity(100 + n);
            source.assetId = "retained-" + std::to_string(n);
            source.name = "Pass";
            source.sha256 = platform::sha256Hex(pcm);
            source.frameCount = sourceBytes / 4;
            source.byteCount = sourceBytes;
            state.audioSources.push_back(source);
            writeFile(folder / "Media" / (source.sha256 + ".pcm"), pcm);

            const RecordingPass pass { identity(200 + n), "Pass", identity(300 + n) };
            group.passes.push_back(pass);
            group.laneIds.push_back(identity(400 + n));
            state.takes.push_back(RecordingAudioTake { identity(500 + n), source.id, 0, 1000 });
            state.lanes.push_back(
                { identity(400 + n), group.id, pass.id, "track-a", identity(500 + n), "Lane", false });
        }
        state.groups.push_back(group);
        canonicalizeRecordingState(state);
        const std::string stateText = serializeRecordingState(state);
        writeFile(folder / "Generations" / state.generationId / "state.json", stateText);
        RecordingIndex index;
        index.documentId = state.documentId;
        index.states = { { state.baseSha256, state.generationId, state.serial,
                           platform::sha256Hex(stateText) } };
        writeFile(folder / "manifest.json", serializeRecordingIndex(index));

        if (loadRecordingState(made, {}).status != RecordingStateLoadStatus::loaded)
            throw std::runtime_error("the benchmark state does not load: " +
                                     loadRecordingState(made, {}).message);
        return made;
    }();
    return project;
}

void BM_LoadRecordingStateOnTmpfs(benchmark::State& state)
{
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
    const std::string& bytes = sourcePcm();
    for (auto _ : state)
    {
        for (std::size_t n = 0; n < sourceCount; ++n)
            benchmark::DoNotOptimize(platform::sha256Hex(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(retainedBytes));
}
BENCHMARK(BM_Sha256OfRetainedBytesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
