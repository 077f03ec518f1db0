// Reads of audio as the audio thread sees them, with the block cache warm: single samples of
// disk-backed and resident assets, and the 512-frame stereo blocks a clip reader pulls per
// callback. Items are samples read.

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioAssetSample.h"
#include "project/media/AudioMediaStore.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint64_t frames = 32 * 65536; // 32 blocks, all cached
constexpr std::uint32_t channels = 2;

// A stereo float media file in a private folder, opened as a temporary source and prefetched.
std::shared_ptr<AudioAsset> warmDiskAsset()
{
    static const std::shared_ptr<AudioAsset> asset = []
    {
        std::string folder = (std::filesystem::temp_directory_path() / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        const auto path = std::filesystem::path(folder) / "bench.pcm";
        static_assert(std::endian::native == std::endian::little);
        std::vector<float> samples(frames * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i % 1000) / 1000.0f + 0.001f;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        auto made = makeAudioAsset();
        made->channels = channels;
        made->diskSource = openAudioPCMSource(path, channels, true, frames, 44100, true);
        std::filesystem::remove(path); // the open source keeps reading it
        std::filesystem::remove(folder);
        made->diskSource->prefetch(0, frames);
        return made;
    }();
    return asset;
}

std::shared_ptr<AudioAsset> residentAsset()
{
    static const std::shared_ptr<AudioAsset> asset = []
    {
        auto made = makeAudioAsset();
        made->channels = channels;
        made->floatSamples.resize(frames * channels, 0.25f);
        return made;
    }();
    return asset;
}

void sequentialSamples(benchmark::State& state, const AudioAsset& asset)
{
    std::uint64_t frame = 300; // away from block edges, which also re-request their block
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(audioAssetSample(asset, frame, 0));
        benchmark::DoNotOptimize(audioAssetSample(asset, frame, 1));
        frame = frame + 1 >= frames ? 300 : frame + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}

void BM_DiskSampleSequential(benchmark::State& state)
{
    sequentialSamples(state, *warmDiskAsset());
}
BENCHMARK(BM_DiskSampleSequential);

void BM_ResidentSampleSequential(benchmark::State& state)
{
    sequentialSamples(state, *residentAsset());
}
BENCHMARK(BM_ResidentSampleSequential);

void BM_DiskSampleRandom(benchmark::State& state)
{
    const auto asset = warmDiskAsset();
    std::vector<std::uint64_t> positions(4096);
    std::mt19937_64 random(7);
    for (auto& position : positions)
        position = random() % frames;
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(audioAssetSample(*asset, positions[next], 0));
        next = (next + 1) & 4095;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DiskSampleRandom);

// What a clip reader does in one 512-frame callback: every frame of both channels, crossing a
// block edge now and then.
void BM_DiskBlock512Stereo(benchmark::State& state)
{
    const auto asset = warmDiskAsset();
    std::vector<float> out(512 * channels);
    std::uint64_t start = 0;
    for (auto _ : state)
    {
        for (std::uint64_t i = 0; i < 512; ++i)
            for (std::uint32_t c = 0; c < channels; ++c)
                out[i * channels + c] = audioAssetSample(*asset, start + i, c);
        benchmark::DoNotOptimize(out.data());
        start = start + 512 + 512 >= frames ? 0 : start + 512;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 512 * channels);
}
BENCHMARK(BM_DiskBlock512Stereo);

} // namespace
} // namespace quillvane
