// The quick audio take's two halves: the device callback's copy of a 128-frame stereo block
// into the writer's queue (its budget is 2.67 ms at 48 kHz), and the writer thread turning the
// queue into a 24-bit WAV file (here on /dev/null, so the disk does not set the pace).
#include "engine/take/DescriptorOutputStream.h"
#include "engine/take/QuickTakeWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <array>
#include <chrono>
#include <thread>

namespace
{

std::unique_ptr<juce::AudioFormatWriter> nullWavWriter()
{
    juce::WavAudioFormat wav;
    auto* stream = new quillvane::DescriptorOutputStream(::open("/dev/null", O_WRONLY | O_CLOEXEC), 32768);
    return std::unique_ptr<juce::AudioFormatWriter>(wav.createWriterFor(stream, 48000.0, 2, 24, {}, 0));
}

void CallbackBlock(benchmark::State& state)
{
    juce::TimeSliceThread thread("Quillvane recording");
    thread.startThread();
    quillvane::QuickTakeWriter writer(nullWavWriter(), thread, 2);
    std::array<float, 128> left {};
    std::array<float, 128> right {};
    left.fill(0.25f);
    right.fill(-0.25f);
    const std::array<const float*, 2> channels { left.data(), right.data() };
    for (auto _ : state)
    {
        if (!writer.write(channels.data(), 128))
        {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state.ResumeTiming();
        }
    }
    thread.stopThread(10000);
}
BENCHMARK(CallbackBlock);

void WriterMinute(benchmark::State& state)
{
    std::array<float, 128> block {};
    block.fill(0.5f);
    const std::array<const float*, 2> channels { block.data(), block.data() };
    for (auto _ : state)
    {
        juce::TimeSliceThread thread("Quillvane recording");
        thread.startThread();
        {
            quillvane::QuickTakeWriter writer(nullWavWriter(), thread, 2);
            for (int i = 0; i < 48000 * 60 / 128; ++i)
                while (!writer.write(channels.data(), 128))
                    std::this_thread::yield();
        }
        thread.stopThread(10000);
    }
    state.counters["realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WriterMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
