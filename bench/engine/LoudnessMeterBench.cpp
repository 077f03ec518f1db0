// One 512-frame stereo block through the loudness meter at 48 kHz; its budget on the audio
// thread is a small part of the block's 10.67 ms (under 1 %, about 107 µs).
#include "engine/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

void FeedBlock(benchmark::State& state)
{
    auto meter = quillvane::LoudnessMeter::create();
    meter->open(48000.0);
    std::vector<float> block(512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    for (auto _ : state)
        benchmark::DoNotOptimize(meter->feed(block.data(), block.data(), block.size()));
}
BENCHMARK(FeedBlock)->Unit(benchmark::kMicrosecond);

} // namespace
