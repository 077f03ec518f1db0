// One stereo 512-frame block of the Vuzuz Odi at 48 kHz (a 10.67 ms budget): 16 held melodic
// notes in Synth mode, and the idle instrument (no voice, but the 234 smoothed values still
// advance every sample). Read the "budget_pct" counter: the share of the block's real time
// that rendering it takes on one core. The aims are under 20 % with 16 voices and under 3 %
// idle.

#include "instruments/AISynthProcessor.h"
#include "instruments/SoundLabPatches.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

constexpr int frames = 512;
constexpr double blockSeconds = frames / 48'000.0;

void setPlain(quillvane::AISynthProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.soundEngine().parameters())
        if (parameter->paramID == id)
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void renderBlock(benchmark::State& state)
{
    const bool voices = state.range(0) != 0;
    quillvane::AISynthProcessor processor;
    processor.applyPatch(quillvane::makeSoundLabFactoryPatch(6));
    setPlain(processor, "mode", 3.0f);
    setPlain(processor, "mono", 0.0f);
    setPlain(processor, "sustain", 1.0f);
    setPlain(processor, "lfoDepth", 0.5f);
    processor.prepareToPlay(48'000.0, frames);

    juce::MidiBuffer notes;
    if (voices)
        for (int i = 0; i < 16; ++i)
            notes.addEvent(juce::MidiMessage::noteOn(1, 40 + 2 * i, static_cast<juce::uint8>(100)), 0);
    juce::MidiBuffer none;
    juce::AudioBuffer<float> buffer(2, frames);
    processor.processBlock(buffer, notes);

    std::chrono::steady_clock::duration spent {};
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, none);
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetLabel(voices ? "16 Synth voices" : "idle");
    const double perBlock =
        std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
    state.counters["budget_pct"] = 100.0 * perBlock / blockSeconds;
}

BENCHMARK(renderBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
