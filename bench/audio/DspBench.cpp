// The signal-processing core on one core: one forward FFT of the sizes its users run (the
// stretcher's half-bin spectrum, the analysis and cleanup transforms, the pitch analysis),
// and the time stretcher on stereo 48 kHz audio in 256-frame calls. The stretcher's
// "realtime" counter is seconds of output per second of work.

#include "audio/dsp/RealFft.h"
#include "audio/dsp/StretcherAdapters.h"
#include "audio/dsp/TimeStretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quillvane
{
namespace
{

template <typename T, typename RealFft<T>::Layout L>
void forwardFft(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    RealFft<T> fft(L);
    fft.setSize(n);
    std::mt19937 generator(1);
    std::uniform_real_distribution<T> value(-1, 1);
    std::vector<T> time(n), spectrum(n);
    for (auto& v : time)
        v = value(generator);
    for (auto _ : state)
    {
        fft.forward(time.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(forwardFft<float, RealFft<float>::Layout::halfBin>)->Arg(6144);
BENCHMARK(forwardFft<float, RealFft<float>::Layout::packed>)->Arg(1024)->Arg(2048);
BENCHMARK(forwardFft<double, RealFft<double>::Layout::packed>)->Arg(4096);

struct StereoSource
{
    std::vector<float> samples; // planar, two channels of `frames`
    std::int64_t frames = 0;
    std::int64_t start = 0;

    float sample(int channel, std::int64_t frame) const
    {
        const std::int64_t at = (start + frame) % frames;
        return samples[static_cast<std::size_t>(channel * frames + (at < 0 ? at + frames : at))];
    }
};

// A chord with a little noise, ten seconds, read in a loop.
StereoSource makeSource()
{
    StereoSource source;
    source.frames = 480'000;
    source.samples.resize(static_cast<std::size_t>(2 * source.frames));
    std::mt19937 generator(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int c = 0; c < 2; ++c)
        for (std::int64_t t = 0; t < source.frames; ++t)
        {
            const double time = static_cast<double>(t) / 48'000.0;
            source.samples[static_cast<std::size_t>(c * source.frames + t)] =
                static_cast<float>(0.2 * std::sin(2 * 3.14159265 * 220.0 * time) +
                                   0.15 * std::sin(2 * 3.14159265 * (277.2 + c) * time) +
                                   0.1 * std::sin(2 * 3.14159265 * 329.6 * time)) +
                noise(generator);
        }
    return source;
}

void stretcherRealtime(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    static const StereoSource chord = makeSource();
    StereoSource source = chord;
    TimeStretcher stretcher;
    stretcher.configure(2, 5'760, 1'440);
    stretcher.primeOutput(source, stretcher.inputLatencyFrames() +
                                      static_cast<int>(std::lround(stretcher.outputLatencyFrames() / ratio)));
    std::vector<float> out(2 * 256);
    double produced = 0.0;
    double consumed = 0.0;
    for (auto _ : state)
    {
        const double target = consumed + 256.0 / ratio;
        const auto count = static_cast<int>(std::lround(target) - std::lround(consumed));
        source.start = std::lround(consumed) + 6'000;
        stretcher.process(source, count, PlanarOutput { out.data(), 256 }, 256);
        consumed = target;
        produced += 256.0;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = benchmark::Counter(produced / 48'000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(stretcherRealtime)->Arg(100)->Arg(150)->Arg(200)->Arg(300)->MinTime(2.0);

} // namespace
} // namespace quillvane
