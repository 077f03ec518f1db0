// What drawing one automation lane of 100,000 points costs on the message thread (goal: at most
// 4 ms a paint). LanePaint: the Automation panel's painter on a 1,520 x 200 plot over the whole
// lane, as recorded automation looks (a slow curve, a point every 24 ticks), selection included;
// range(0) 1 draws the lane dashed (reading off). CurvePath: the curve's path alone. Timeline:
// the same lane in a timeline overlay that shows a sixth of it, 1,588 x 44 compact.
#include "workspace/panels/automation/AutomationLanePaint.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"

#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr std::int64_t pointSpacing = 24;
constexpr int pointCount = 100'000;

struct LaneFixture
{
    LaneFixture()
    {
        Track track;
        track.id = "t1";
        track.gain = 0.8f;
        song.tracks.push_back(track);
        song.explicitEndTick = pointCount * pointSpacing;
        lane.id = "lane-1";
        lane.targetId = "t1";
        lane.target = AutomationTarget::volume;
        for (int i = 0; i < pointCount; ++i)
        {
            AutomationPoint point;
            point.tick = static_cast<std::int64_t>(i) * pointSpacing;
            point.value = 1.0 + 0.8 * std::sin(i / 900.0) * std::cos(i / 4'100.0);
            point.curve = i % 3 == 0 ? AutomationCurve::smooth : AutomationCurve::linear;
            lane.points.push_back(point);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Song song;
    AutomationLane lane;
};

LaneFixture& laneFixture()
{
    static LaneFixture shared;
    return shared;
}

void LanePaint(benchmark::State& state)
{
    auto& f = laneFixture();
    AutomationLane lane = f.lane;
    lane.readMode = state.range(0) == 1 ? AutomationReadMode::off : AutomationReadMode::read;
    const AutomationPlotGeometry geometry { 40.0f, 20.0f, 1'520.0f, 200.0f, 0, arrangementEndTick(f.song),
                                            0.0,   2.0 };
    juce::Image image(juce::Image::ARGB, 1'600, 240, true);
    const AutomationPointSelection selection { lane.points[50'000].tick, true };
    for (auto _ : state)
    {
        juce::Graphics g(image);
        paintAutomationLane(g, f.song, lane, lane.points, selection, geometry, false, std::nullopt);
    }
}
BENCHMARK(LanePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CurvePath(benchmark::State& state)
{
    auto& f = laneFixture();
    const AutomationPlotGeometry geometry { 40.0f, 20.0f, 1'520.0f, 200.0f, 0, arrangementEndTick(f.song),
                                            0.0,   2.0 };
    for (auto _ : state)
        benchmark::DoNotOptimize(automationCurvePath(f.lane, geometry, 0.8));
}
BENCHMARK(CurvePath)->Unit(benchmark::kMillisecond);

void Timeline(benchmark::State& state)
{
    auto& f = laneFixture();
    const std::int64_t end = arrangementEndTick(f.song);
    const AutomationPlotGeometry geometry {
        0.0f, 22.0f, 1'588.0f, 44.0f, end / 2, end / 2 + end / 6, 0.0, 2.0
    };
    juce::Image image(juce::Image::ARGB, 1'600, 80, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        paintAutomationLane(g, f.song, f.lane, f.lane.points, {}, geometry, true, std::nullopt);
    }
}
BENCHMARK(Timeline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane::desktop
