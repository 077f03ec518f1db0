// Building a tempo timeline of the largest map (65,536 points), all smooth ramps, each
// integrated into its table; and the queries engines make against it.
#include "document/time/TempoTimeline.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace quillvane
{
namespace
{

std::vector<TempoPoint> smoothPoints()
{
    // 65,536 points, the largest map.
    std::vector<TempoPoint> points(65'536);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        // Points are 1,700 ticks apart, so the last one sits at 65,535 × 1,700 = 111,409,500.
        points[i].tick = static_cast<std::int64_t>(i) * 1'700;
        // Even points are 90 bpm and odd ones 140 to 146 (point 3 gives 143), so every ramp spans
        // a large change of tempo.
        points[i].bpm = i % 2 == 0 ? 90.0 : 140.0 + static_cast<double>(i % 7);
        points[i].curve = TempoCurve::smooth;
    }
    return points;
}

void buildSmoothTimeline(benchmark::State& state)
{
    const auto points = smoothPoints();
    for (auto _ : state)
    {
        auto timeline = buildTempoTimeline(points, 120.0, TempoMode::tempoMap, 115'200'000);
        benchmark::DoNotOptimize(timeline.segments().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(buildSmoothTimeline)->Unit(benchmark::kMillisecond);

void secondsAtTickOnSmoothTimeline(benchmark::State& state)
{
    const auto timeline = buildTempoTimeline(smoothPoints(), 120.0, TempoMode::tempoMap, 115'200'000);
    double tick = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(timeline.secondsAtTick(tick));
        // A non-integer step that wraps at 111,000,000, just short of the last point, so queries
        // sweep the whole map instead of repeating one segment.
        tick += 1'234.5;
        if (tick > 111'000'000.0)
            tick = 0.0;
    }
}
BENCHMARK(secondsAtTickOnSmoothTimeline);

void tickAtSecondsOnSmoothTimeline(benchmark::State& state)
{
    const auto timeline = buildTempoTimeline(smoothPoints(), 120.0, TempoMode::tempoMap, 115'200'000);
    // The seconds range is taken from the timeline itself, so this sweep covers the same span as
    // the tick sweep.
    const double end = timeline.secondsAtTick(111'000'000.0);
    double seconds = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(timeline.tickAtSeconds(seconds));
        seconds += 0.7;
        if (seconds > end)
            seconds = 0.0;
    }
}
BENCHMARK(tickAtSecondsOnSmoothTimeline);

} // namespace
} // namespace quillvane
