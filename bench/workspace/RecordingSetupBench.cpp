// What Recording Setup costs on every keystroke: updateSummary (read the fields, resolve the
// plan, count the two-hour rule, write the summary) on a song of 65,536 meter points, alternating
// 1/4 and 2/4 bars, with punch on far into the song. Should stay within 1 ms.
#include "workspace/recording/RecordingSetupPanel.h"

#include "document/model/MeterPoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

namespace quillvane::desktop
{
namespace
{

constexpr std::uint64_t project = 1;

Song manyMeters()
{
    Song song;
    std::int64_t tick = 0;
    for (int i = 0; i < 65'536; ++i)
    {
        const std::int32_t beats = 1 + i % 2;
        song.meters.push_back(MeterPoint { tick, beats, 4, {} });
        tick += beats * 960;
    }
    song.explicitEndTick = tick;
    return song;
}

void BM_RecordingSetupUpdateSummary(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Song song = manyMeters();
    const std::int64_t end = song.explicitEndTick;
    // Punch over two bars near the end; the plan starts at the punch-in.
    const RecordingSettings settings { project, false, true, end - 2'880, end - 960, 256 };
    RecordingSetupPanel panel(song, settings, project, end - 2'880, TimelineLoopRange { 0, end },
                              std::nullopt, nullptr, nullptr, false);
    for (auto _ : state)
        panel.updateSummary();
}
BENCHMARK(BM_RecordingSetupUpdateSummary)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane::desktop
