// Live plug-in editor windows on the message thread (run under a display, e.g. `xvfb-run -a -s
// "-screen 0 1920x1080x24" ./engine_bench --benchmark_filter='Window|idleTick'`):
//  - opening the Drum Synth's window on a loaded render-only engine, from the call to the shown
//    window (aim: within 30 ms, inside one 50 ms tick);
//  - one idle tick of the automatic save, nothing changed (aim: within 20 µs; it runs every
//    150 ms);
//  - one full paint of a window with generic parameter controls (aim: within 3 ms), with JUCE's
//    software renderer.
// It runs as a JUCE application, as the program's windows do (see tests/support/UiTestMain.cpp):
// without one, Xlib ends the process on the harmless errors window hints cause on a display
// without a window manager.
#include "engine/ArrangementEngine.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "engine/graph/TestProcessor.h"

#include "document/model/Song.h"

#include "instruments/BuiltinSoundStates.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

using arrangement_detail::LiveEditorActions;
using arrangement_detail::LivePluginEditorWindow;

Song drumSong(PluginState& drums)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    Track track;
    track.id = "drums";
    track.name = "Drums";
    drums = makeBuiltinInstrumentState("drumsynth", "");
    track.instrument = drums;
    song.tracks.push_back(track);
    return song;
}

PluginState slotState(const std::string& name)
{
    PluginState state;
    state.id = "slot-1";
    state.name = name;
    state.format = "VST3";
    state.identifier = "/plugins/bench.vst3";
    return state;
}

void openDrumSynthWindow(benchmark::State& state)
{
    ArrangementEngine engine;
    PluginState drums;
    engine.loadSong(drumSong(drums), false, 48000.0);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine.showPluginEditor("drums", drums.id, {}, {}, {}));
        state.PauseTiming();
        engine.closePluginEditors();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.ResumeTiming();
    }
}
BENCHMARK(openDrumSynthWindow)->Unit(benchmark::kMillisecond);

// A window over a test plug-in with eight parameters and no editor of its own.
struct GenericWindow
{
    GenericWindow()
    {
        processor.addTestParameters(
            { "gain", "drive", "tone", "mix", "attack", "release", "width", "output" });
        window = std::make_unique<LivePluginEditorWindow>(
            "track-1", "slot-1", processor, slotState("Bench Effect"), nullptr, LiveEditorActions {});
    }
    tests::TestProcessor processor { tests::TestProcessorSettings {} };
    std::unique_ptr<LivePluginEditorWindow> window;
};

void idleTick(benchmark::State& state)
{
    GenericWindow generic;
    for (auto _ : state)
        generic.window->content()->timerCallback();
}
BENCHMARK(idleTick)->Unit(benchmark::kMicrosecond);

void paintGenericWindow(benchmark::State& state)
{
    GenericWindow generic;
    juce::Component& content = *generic.window->content();
    juce::Image image(juce::Image::RGB, content.getWidth(), content.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        content.paintEntireComponent(g, true);
    }
    benchmark::DoNotOptimize(image.getPixelAt(content.getWidth() / 2, content.getHeight() / 2));
    state.SetLabel(std::to_string(content.getWidth()) + " x " + std::to_string(content.getHeight()));
}
BENCHMARK(paintGenericWindow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
