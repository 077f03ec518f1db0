// Exports of one minute of stereo 48 kHz audio in 512-frame blocks, as an offline render feeds
// them. The folder is /dev/shm when it exists, so the disk does not set the pace. Realtime
// factor = 60 s ÷ time per iteration.
#include "delivery/FileRenderSink.h"
#include "delivery/Mp3RenderSink.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
// 48,000 × 60 = 2,880,000 frames, an exact multiple of 512 (5,625 blocks), so the min at the write
// call never shortens a block.
constexpr std::size_t frames = 48000 * 60;

std::filesystem::path scratchFile(const char* name)
{
    const std::filesystem::path shm("/dev/shm");
    const auto folder = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
    // The process id keeps concurrent benchmark runs from writing the same file.
    return folder / (std::string("quillvane-bench-") + std::to_string(::getpid()) + "-" + name);
}

const std::vector<float>& music()
{
    // A single mono signal, built on first call; the same pointer is passed as both left and right
    // at each write.
    static const std::vector<float> samples = []
    {
        std::vector<float> s(frames);
        for (std::size_t i = 0; i < frames; ++i)
            s[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * i / rate) +
                                      0.2 * std::sin(2.0 * std::numbers::pi * 3300.0 * i / rate));
        return s;
    }();
    return samples;
}

template <typename MakeSink>
void exportMinute(benchmark::State& state, const std::filesystem::path& file, MakeSink makeSink)
{
    const auto& samples = music();
    for (auto _ : state)
    {
        // A fresh sink every iteration writes over the same file, so only one file exists at a
        // time.
        auto sink = makeSink(file);
        sink->begin(rate, frames);
        // Each write advances 512 frames; the final count is the smaller of 512 and the frames
        // remaining.
        for (std::size_t at = 0; at < frames; at += 512)
            sink->write(samples.data() + at, samples.data() + at, std::min<std::size_t>(512, frames - at));
        sink->finish();
    }
    // The file is removed once, after all iterations, not between them.
    std::filesystem::remove(file);
    // kIsRate turns 60 s × iterations into seconds of audio exported per second of elapsed time.
    state.counters["realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Wav24(benchmark::State& state)
{
    exportMinute(state, scratchFile("export.wav"),
                 [](const std::filesystem::path& file)
                 { return quillvane::createWavRenderSink(file, quillvane::WavEncoding::pcm24); });
}
BENCHMARK(Wav24)->Unit(benchmark::kMillisecond)->UseRealTime();

void Mp3At320(benchmark::State& state)
{
    exportMinute(state, scratchFile("export.mp3"),
                 [](const std::filesystem::path& file) { return quillvane::createMp3RenderSink(file, 320); });
}
BENCHMARK(Mp3At320)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
