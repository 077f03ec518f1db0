// The sampler player under a full load: 64 sounding voices over a looping stereo resident
// sample at 48 kHz, half of them gliding all the time (32 mono legato players whose key moves
// every 64 blocks while a 10 s glide is still under way; glides exist only on mono voices), the
// other half held notes of one polyphonic player. Rendered in 512-frame blocks. The
// "x_realtime" counter is seconds of audio rendered per second of one core.

#include "instruments/SamplerEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int blockFrames = 512;
constexpr double outputRate = 48'000.0;

SamplerState loopingStereoSampler(bool mono)
{
    auto source = std::make_shared<AudioAsset>();
    source->id = "bench-stereo-loop";
    source->sampleRate = 44'100;
    source->channels = 2;
    source->floatSamples.resize(2 * 88'200);
    for (std::size_t i = 0; i < source->floatSamples.size(); ++i)
        source->floatSamples[i] =
            0.5f * std::sin(static_cast<float>(i / 2) * 0.0627f + (i % 2 == 0 ? 0.0f : 0.3f));

    SamplerState sampler;
    sampler.type = 0;
    sampler.zone.source = source;
    sampler.zone.loop = true;
    sampler.zone.loopStart = 1'000;
    sampler.zone.loopEnd = 80'000;
    sampler.zone.attack = 0.001f;
    sampler.zone.decay = 0.01f;
    sampler.zone.sustain = 0.8f;
    sampler.mono = mono;
    sampler.legato = mono;
    sampler.glide = 10.0f;
    return sampler;
}

void BM_SamplerSixtyFourVoices(benchmark::State& state)
{
    SamplerEngine chords(loopingStereoSampler(false), outputRate);
    for (int key = 40; key < 72; ++key)
        chords.noteOn(key, 100, 0);
    std::vector<std::unique_ptr<SamplerEngine>> gliders;
    const auto monoSampler = loopingStereoSampler(true);
    for (int i = 0; i < 32; ++i)
    {
        gliders.push_back(std::make_unique<SamplerEngine>(monoSampler, outputRate));
        gliders.back()->noteOn(36 + i, 100, 0);
        gliders.back()->noteOn(48 + i, 100, 0);
    }

    std::vector<float> left(blockFrames);
    std::vector<float> right(blockFrames);
    std::int64_t block = 0;
    for (auto _ : state)
    {
        if (++block % 64 == 0)
            for (int i = 0; i < 32; ++i)
                gliders[static_cast<std::size_t>(i)]->noteOn((block / 64) % 2 == 0 ? 48 + i : 36 + i, 100, 0);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        chords.render(left.data(), right.data(), blockFrames);
        for (auto& glider : gliders)
            glider->render(left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockFrames / outputRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SamplerSixtyFourVoices)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
} // namespace quillvane
