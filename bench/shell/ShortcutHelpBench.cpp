// One rebuild of the shortcut reference's list, as every keystroke in its search field and every
// resize runs it: the full catalogue (54 rows under seven headings, 115 labels recreated) and a
// filtered one (goal: at most 3 ms for the full catalogue).
#include "shell/ShortcutCatalogue.h"
#include "shell/ShortcutHelpPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{

void RebuildRows(benchmark::State& state, const char* search)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto catalogue = quillvane::shortcutCatalogue();
    quillvane::ShortcutHelpPanel::Rows rows;
    for (auto _ : state)
        rows.rebuild(catalogue, search, 694);
    benchmark::DoNotOptimize(rows.getHeight());
}

BENCHMARK_CAPTURE(RebuildRows, full, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RebuildRows, ctrlD, "ctrl+d")->Unit(benchmark::kMicrosecond);

} // namespace
