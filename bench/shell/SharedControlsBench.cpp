// The shared panel controls on the paths that run every refresh: 200 rows of panel text painted
// (a browser or mixer page; should stay within 2 ms) and one typed number read from its field
// (within 2 µs).
#include "shell/controls/NumberField.h"
#include "shell/controls/ThemedControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace quillvane
{
namespace
{

void paintTwoHundredPanelRows(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Image image(juce::Image::ARGB, 320, 200 * 22, true);
    juce::Graphics g(image);
    for (auto _ : state)
        for (int row = 0; row < 200; ++row)
            drawPanelText(g, "Kick drum " + juce::String(row) + " - tight, punchy and very long name",
                          { 8, row * 22, 240, 22 }, 14.0f);
}
BENCHMARK(paintTwoHundredPanelRows)->Unit(benchmark::kMillisecond);

void readTypedNumber(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::TextEditor editor;
    editor.setText("  128.25 ", false);
    for (auto _ : state)
        benchmark::DoNotOptimize(readNumberField(editor, "tempo", 4.0, 1000.0));
}
BENCHMARK(readTypedNumber)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
