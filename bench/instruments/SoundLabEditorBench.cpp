// The Vuzuz Odi editor on the message thread, with JUCE's software renderer:
//  - one full paint at 1100 x 760 in Drums on the quick controls (aim: within 4 ms) and of Synth's
//    "All parameters" at its largest, 1440 x 1200 (aim: within 6 ms, under half a 60 Hz frame);
//  - one pass of its 10 Hz timer (aim: within 0.5 ms);
//  - a mode switch: the patch applied and the grid rebuilt (aim: within 10 ms).
#include "instruments/AISynthProcessor.h"
#include "instruments/SoundLabPatches.h"
#include "support/ComponentPainting.h"
#include "support/ui/UiTesting.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quillvane
{
namespace
{

std::unique_ptr<juce::AudioProcessorEditor> openEditor(AISynthProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditorIfNeeded());
}

void pick(juce::AudioProcessorEditor& editor, const juce::String& boxId, int itemId)
{
    auto* box = dynamic_cast<juce::ComboBox*>(tests::ui::findComponentWithId(editor, boxId));
    box->setSelectedId(itemId, juce::sendNotificationSync);
}

void paintEditor(benchmark::State& state, int mode, int group, int width, int height)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    AISynthProcessor processor;
    {
        const auto editor = openEditor(processor);
        pick(*editor, "mode", mode);
        pick(*editor, "group", group);
        editor->setSize(width, height);
        bench::paintEveryIteration(state, *editor);
    }
}

void paintDrumsQuickControls(benchmark::State& state)
{
    paintEditor(state, 1, 1, 1100, 760);
}
BENCHMARK(paintDrumsQuickControls)->Unit(benchmark::kMillisecond);

void paintLargeSynthAllParameters(benchmark::State& state)
{
    paintEditor(state, 4, 7, 1440, 1200);
}
BENCHMARK(paintLargeSynthAllParameters)->Unit(benchmark::kMillisecond);

// Arg: the mode (1 Drums, 4 Synth on "All parameters").
void timerPass(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    AISynthProcessor processor;
    {
        const auto editor = openEditor(processor);
        pick(*editor, "mode", static_cast<int>(state.range(0)));
        if (state.range(0) == 4)
            pick(*editor, "group", 7);
        auto& timer = dynamic_cast<juce::Timer&>(*editor);
        for (auto _ : state)
            timer.timerCallback();
    }
}
BENCHMARK(timerPass)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Drums and Synth in turn, each from the editor's memory of the mode.
void modeSwitch(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    AISynthProcessor processor;
    {
        const auto editor = openEditor(processor);
        int mode = 1;
        for (auto _ : state)
        {
            mode = mode == 1 ? 4 : 1;
            pick(*editor, "mode", mode);
        }
        benchmark::DoNotOptimize(processor.currentPatch().name);
    }
}
BENCHMARK(modeSwitch)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
