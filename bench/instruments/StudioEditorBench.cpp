// The editor of the built-in sounds on the message thread, with JUCE's software renderer:
//  - one full paint of the Drum Synth editor at its 840 x 720 (aim: within 3 ms) and of the Poly
//    Synth editor enlarged to 1200 x 1000 (aim: within 5 ms, a third of a 60 Hz frame);
//  - one status pass, which the editor runs 15 times a second (aim: within 0.2 ms);
//  - a drum pad pressed until its audition reaches the forwarder, which rebuilds the pad's
//    controls first (aim: within 3 ms).
#include "instruments/StudioEditorTesting.h"
#include "instruments/editors/StudioEditor.h"
#include "support/ComponentPainting.h"
#include "support/ui/UiTesting.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

void paintEditor(benchmark::State& state, const std::string& kind, int width, int height)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto processor = tests::makeStudioProcessor(kind);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        editor->setSize(width, height);
        bench::paintEveryIteration(state, *editor);
        state.SetLabel(kind + " " + std::to_string(width) + " x " + std::to_string(height));
    }
}

void paintDrumSynth(benchmark::State& state)
{
    paintEditor(state, "drumsynth", 840, 720);
}
BENCHMARK(paintDrumSynth)->Unit(benchmark::kMillisecond);

void paintLargePolySynth(benchmark::State& state)
{
    paintEditor(state, "polysynth", 1200, 1000);
}
BENCHMARK(paintLargePolySynth)->Unit(benchmark::kMillisecond);

// Arg 0: the Drum Synth (162 parameters, 10 controls); 1: the Poly Synth; 2: the compressor,
// whose pass also takes a meter reading.
void statusPass(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const char* kinds[] = { "drumsynth", "polysynth", "compressor" };
    const std::string kind = kinds[state.range(0)];
    const auto processor = tests::makeStudioProcessor(kind);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        auto& studio = dynamic_cast<StudioEditor&>(*editor);
        for (auto _ : state)
            studio.refreshStatus();
        state.SetLabel(kind);
    }
}
BENCHMARK(statusPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A pad goes down; the time until the editor's forwarder hands (note, down) to the engine.
void padPressToForwarder(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    BuiltinInstrumentProcessor processor("drumsynth");
    int forwarded = 0;
    processor.setPadAuditionHandler(
        [&forwarded](int, bool down)
        {
            if (down)
                ++forwarded;
        });
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        int pad = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            pad = (pad + 1) % 16;
            auto* button = dynamic_cast<juce::Button*>(
                tests::ui::findComponentWithId(*editor, "pad." + juce::String(pad)));
            state.ResumeTiming();
            button->setState(juce::Button::buttonDown);
            state.PauseTiming();
            button->setState(juce::Button::buttonNormal);
            state.ResumeTiming();
        }
    }
    processor.setPadAuditionHandler({});
    state.counters["forwarded"] = forwarded;
}
BENCHMARK(padPressToForwarder)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
