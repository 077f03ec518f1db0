// Rendering a 10-minute stereo 48 kHz audio comp with two destinations and 20 crossfades from
// disk-backed takes on tmpfs, with the new media written to tmpfs as well. The render should run
// at least 100 times faster than real time on one core; the "realtime" counter reports how many
// times. It reads each take block once (twice inside a crossfade), mixes, writes and hashes the
// result.

#include "document/model/AudioPCMSource.h"
#include "platform/Sha256.h"
#include "recording/RecordingCompRender.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr std::uint32_t renderSampleRate = 48'000;
constexpr std::uint64_t groupFrames = 10ull * 60 * renderSampleRate;
constexpr std::uint64_t sourceFrames = groupFrames + 200;
constexpr std::uint64_t segmentCount = 21; // 20 crossfades between them
constexpr double groupSeconds = 600.0;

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

fs::path benchFolder()
{
    static const fs::path folder = []
    {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string name = (base / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        createdFolder = fs::canonical(name);
        // New media go to the temporary folder: keep them on tmpfs too.
        ::setenv("TMPDIR", createdFolder.c_str(), 1);
        return createdFolder;
    }();
    return folder;
}

std::string takeIdentity(std::uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

// A stereo f32le take file of random finite samples and the disk-backed asset reading it.
std::shared_ptr<const AudioAsset> takeAsset(const std::string& id, unsigned seed)
{
    std::string bytes(sourceFrames * 2 * 4, '\0');
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
    {
        const auto bits = std::bit_cast<std::uint32_t>(sample(random));
        for (int b = 0; b < 4; ++b)
            bytes[i + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
    }
    const fs::path path = benchFolder() / (id + ".pcm");
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.close();
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = renderSampleRate;
    asset->channels = 2;
    asset->diskSource = openAudioPCMSource(path, 2, true, sourceFrames, renderSampleRate, false);
    asset->checksum = platform::sha256Hex(bytes);
    return asset;
}

struct Scene
{
    RecordingState state;
    RecordingTakeAudio audio;
};

// Two passes on two destinations, each (pass, destination) with its own take file; the comp
// alternates between the passes over 21 equal segments with a 480-frame equal-power crossfade
// at each of the 20 boundaries.
const Scene& scene()
{
    static const Scene made = []
    {
        Scene built;
        RecordingState& state = built.state;
        state.documentId = takeIdentity(1);
        state.generationId = takeIdentity(2);
        state.baseSha256 = std::string(64, 'b');
        RecordingGroup group;
        group.id = takeIdentity(3);
        group.name = "Vocal";
        group.destinationTrackIds = { "track-a", "track-b" };
        group.length = groupFrames;
        std::uint64_t next = 100;
        for (unsigned pass = 0; pass < 2; ++pass)
        {
            group.passes.push_back({ takeIdentity(next++), "Pass", takeIdentity(next++) });
            for (const auto& destination : group.destinationTrackIds)
            {
                const auto asset = takeAsset("take-" + std::to_string(next), static_cast<unsigned>(next));
                RecordingAudioSource source;
                source.id = takeIdentity(next++);
                source.assetId = asset->id;
                source.name = "Take";
                source.sha256 = asset->checksum;
                source.channels = 2;
                source.frameCount = sourceFrames;
                source.byteCount = asset->sampleDataBytes();
                state.audioSources.push_back(source);
                built.audio[source.id] = asset;
                const std::string take = takeIdentity(next++);
                state.takes.push_back(RecordingAudioTake { take, source.id, 100, groupFrames });
                const std::string lane = takeIdentity(next++);
                state.lanes.push_back(
                    { lane, group.id, group.passes.back().id, destination, take, "Lane", false });
                group.laneIds.push_back(lane);
            }
        }
        RecordingComp comp;
        comp.id = takeIdentity(4);
        comp.groupId = group.id;
        comp.name = "Comp";
        const std::uint64_t segmentFrames = groupFrames / segmentCount;
        for (std::uint64_t n = 0; n < segmentCount; ++n)
        {
            const std::uint64_t start = n * segmentFrames;
            const std::uint64_t end = n + 1 == segmentCount ? groupFrames : start + segmentFrames;
            comp.segments.push_back({ takeIdentity(1000 + n), start, end, group.passes[n % 2].id, start });
            if (n > 0)
                comp.transitions.push_back({ takeIdentity(2000 + n), takeIdentity(1000 + n - 1),
                                             takeIdentity(1000 + n), start, 480,
                                             RecordingCrossfadeCurve::equalPower });
        }
        group.compIds = { comp.id };
        state.groups.push_back(group);
        state.comps.push_back(comp);
        return built;
    }();
    return made;
}

void BM_RenderTenMinuteStereoComp(benchmark::State& state)
{
    const Scene& made = scene();
    for (auto _ : state)
    {
        auto rendered = renderRecordingComp(made.state, made.state.comps.front(), made.audio, {});
        benchmark::DoNotOptimize(rendered);
        state.PauseTiming();
        rendered.clear(); // deleting the new media is not part of the render
        state.ResumeTiming();
    }
    state.counters["realtime"] = benchmark::Counter(groupSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderTenMinuteStereoComp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane
