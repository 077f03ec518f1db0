// One stereo 512-frame block at 48 kHz (a 10.67 ms budget) with every voice sounding: 16 held
// Poly Synth or FM Keys notes, or all 16 Drum Synth pads ringing (decay 4 s, struck again
// every 256 blocks). Read the "budget_pct" counter: the share of the block's real time that
// rendering it takes on one core. The aims are under 20 % for the Studio engine and under 10 %
// for the Classic Poly Synth.

#include "instruments/BuiltinInstrumentProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>

namespace
{

constexpr int frames = 512;
constexpr double blockSeconds = frames / 48'000.0;

struct Case
{
    const char* instrument;
    bool studio;
};

constexpr std::array<Case, 6> cases { {
    { "polysynth", true },
    { "polysynth", false },
    { "drumsynth", true },
    { "drumsynth", false },
    { "fmkeys", true },
    { "fmkeys", false },
} };

void setPlain(quillvane::BuiltinInstrumentProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameterList())
        if (parameter->paramID == id)
            *parameter = value;
}

void renderBlock(benchmark::State& state)
{
    const Case& c = cases[static_cast<std::size_t>(state.range(0))];
    const std::string instrument = c.instrument;
    const bool drums = instrument == "drumsynth";
    quillvane::BuiltinInstrumentProcessor processor(instrument);
    setPlain(processor, "character", c.studio ? 1.0f : 0.0f);
    for (int pad = 0; pad < 16; ++pad)
    {
        setPlain(processor, "pad" + juce::String(pad) + ".decay", 4.0f);
        setPlain(processor, "pad" + juce::String(pad) + ".choke", 0.0f);
    }
    processor.prepareToPlay(48'000.0, frames);

    juce::MidiBuffer strike;
    if (drums)
        strike.addEvent(juce::MidiMessage::allSoundOff(1), 0);
    for (int i = 0; i < 16; ++i)
        strike.addEvent(
            juce::MidiMessage::noteOn(1, drums ? 36 + i : 48 + 2 * i, static_cast<juce::uint8>(100)), 0);
    juce::MidiBuffer none;
    juce::AudioBuffer<float> buffer(2, frames);
    processor.processBlock(buffer, strike);

    int block = 0;
    std::chrono::steady_clock::duration spent {};
    for (auto _ : state)
    {
        const bool again = drums && ++block % 256 == 0;
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, again ? strike : none);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetLabel(instrument + (c.studio ? " Studio" : " Classic"));
    const double perBlock =
        std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
    state.counters["budget_pct"] = 100.0 * perBlock / blockSeconds;
}

} // namespace

BENCHMARK(renderBlock)->DenseRange(0, static_cast<int>(cases.size()) - 1, 1)->Unit(benchmark::kMicrosecond);
