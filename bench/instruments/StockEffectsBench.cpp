// One stereo 512-frame block at 48 kHz through each stock effect in each engine, with default
// parameters. The budget is 200 ns per frame (about 1 % of a block's 10.67 ms): read the
// "ns_per_frame" counter.

#include "instruments/StockProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

namespace
{

// The index in range(0) picks the effect, so this array and CreateDenseRange(0, 9, 1) at the
// registration must change together.
constexpr std::array<const char*, 10> effects { "eq",      "compressor", "saturation", "delay",      "reverb",
                                                "limiter", "chorus",     "filter",     "bitcrusher", "gate" };
constexpr int frames = 512;

void processBlock(benchmark::State& state)
{
    const std::string effect = effects[static_cast<std::size_t>(state.range(0))];
    const bool studio = state.range(1) != 0;
    quillvane::StockProcessor processor(effect);
    // The distance to the "character" parameter becomes an index for at(). With no such parameter
    // the distance equals the list size and at() throws std::out_of_range.
    auto* character = processor.getParameterList().at(static_cast<std::size_t>(
        std::find_if(processor.getParameterList().begin(), processor.getParameterList().end(),
                     [](auto* parameter) { return parameter->paramID == "character"; }) -
        processor.getParameterList().begin()));
    *character = studio ? 1.0f : 0.0f;
    processor.prepareToPlay(48'000.0, frames);

    juce::AudioBuffer<float> input(2, frames);
    // A fixed seed gives every effect and engine the same noise block on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
            input.setSample(channel, i, amplitude(random));
    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // The noise is copied in again before each block, so each pass processes the same input
        // rather than the previous output.
        buffer.copyFrom(0, 0, input, 0, 0, frames);
        buffer.copyFrom(1, 0, input, 1, 0, frames);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetLabel(effect + (studio ? " Studio" : " Classic"));
    state.SetItemsProcessed(state.iterations() * frames);
    // kIsRate turns the frame count into frames per second, and kInvert flips it into seconds per
    // frame. For example, 512 frames in 51.2 µs gives 1e-7 s, shown as 100 ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The product gives 20 cases: 10 effects times engine 0 (Classic) and 1 (Studio).
BENCHMARK(processBlock)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 9, 1), { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);
