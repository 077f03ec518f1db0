// What the Workspace's layout costs on the message thread. Resized: one layout pass of a
// headless Workspace at 1600 x 928 with the browser and the Piano roll docked (goal: at most
// 1 ms); ResizedToANewSize alternates 1600 x 928 and 1599 x 927, so that every control moves.
// ReadLayoutFile: reading and converting a layout file of just under 1 MiB, the largest
// the reader accepts (goal: at most 50 ms).
#include "workspace/core/Workspace.h"
#include "workspace/dock/LayoutFile.h"

#include "support/RealSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void Resized(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    quillvane::desktop::Workspace workspace(true);
    workspace.setEditorPanel(1);
    for (auto _ : state)
        workspace.resized();
}

void ResizedToANewSize(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    quillvane::desktop::Workspace workspace(true);
    workspace.setEditorPanel(1);
    bool small = false;
    for (auto _ : state)
    {
        small = !small;
        workspace.setSize(small ? 1599 : 1600, small ? 927 : 928);
    }
}

void ReadLayoutFile(benchmark::State& state)
{
    const auto file = juce::File::createTempFile(".json");
    const juce::String head = "{\"hoverHelp\": true, \"browserWidth\": 300, \"pad\": [";
    juce::String body;
    while (body.length() < (1 << 20) - 4096)
        body << "{\"bounds\": \"1 2 3 4\", \"name\": \"padding text\"}, ";
    file.replaceWithText(head + body + "0]}");
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::desktop::readWorkspaceLayout(file));
    file.deleteFile();
}

BENCHMARK(Resized)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResizedToANewSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadLayoutFile)->Unit(benchmark::kMillisecond);

} // namespace
