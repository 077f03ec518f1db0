// The browser loop preview on one core: 512-frame render calls at 48 kHz with the song at
// 100 BPM and a 2-s stereo loop of 4 beats (its own tempo 120 BPM). One run follows the song
// block after block (continuing calls); the other jumps every call, so every call restarts the
// stretcher, the most a call can cost. "budget_%" is the mean call against the 10.67 ms a
// 512-frame block lasts, "worst_%" the slowest call seen; both count the thread's CPU time, so
// a busy machine's preemption does not pass for the preview's cost.

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/AudioAsset.h"
#include "document/model/TempoPoint.h"
#include "document/time/TempoTimeline.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int blockFrames = 512;
constexpr double previewRate = 48'000.0;
constexpr double blockSeconds = blockFrames / previewRate;

double threadSeconds() noexcept
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::shared_ptr<BrowserLoopPreview> makePreview()
{
    AudioAsset asset;
    asset.sampleRate = 48'000;
    asset.channels = 2;
    asset.floatSamples.resize(2 * 96'000);
    for (std::size_t t = 0; t < 96'000; ++t)
    {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(t) / previewRate;
        asset.floatSamples[2 * t] =
            static_cast<float>(0.3 * std::sin(220.0 * x) + 0.1 * std::sin(1'375.0 * x));
        asset.floatSamples[2 * t + 1] =
            static_cast<float>(0.3 * std::sin(330.0 * x) + 0.1 * std::sin(2'750.0 * x));
    }
    return makeBrowserLoopPreview(asset, previewRate, 4.0, {});
}

void renderCalls(benchmark::State& state, bool jumpEveryCall)
{
    const auto preview = makePreview();
    const auto timeline =
        buildTempoTimeline({ TempoPoint { 0, 100.0 } }, 100.0, TempoMode::tempoMap, 100'000'000);
    std::vector<float> left(blockFrames), right(blockFrames);
    std::int64_t songSample = 0;
    double worst = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        const double start = threadSeconds();
        preview->render(left.data(), right.data(), blockFrames, timeline, songSample, true, 0.0);
        const double took = threadSeconds() - start;
        worst = std::max(worst, took);
        total += took;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        songSample += jumpEveryCall ? 3 * blockFrames + 17 : blockFrames;
    }
    state.counters["budget_%"] = 100.0 * total / static_cast<double>(state.iterations()) / blockSeconds;
    state.counters["worst_%"] = 100.0 * worst / blockSeconds;
}

void followingCalls(benchmark::State& state)
{
    renderCalls(state, false);
}

void resynchronisingCalls(benchmark::State& state)
{
    renderCalls(state, true);
}

BENCHMARK(followingCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(resynchronisingCalls)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
