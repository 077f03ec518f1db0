// What completing the song for pattern playback costs when the pattern's window holds a
// million automation points across two lanes (the most it accepts) on a 64-track song: every
// lane copied over the window and moved to the pattern's start, every track silenced but the
// played one (goal: at most 200 ms).
#include "workspace/core/PatternPlaybackAssembly.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternPlayback.h"
#include "support/NumberedTrackSong.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using quillvane::Song;

constexpr std::int64_t patternLength = 1'000'000;

std::vector<quillvane::AutomationPoint> ramp(std::int64_t count)
{
    std::vector<quillvane::AutomationPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    for (std::int64_t tick = 0; tick < count; ++tick)
        points.push_back({ tick * 2, static_cast<double>(tick % 100) / 100.0,
                           quillvane::AutomationCurve::linear, "p" + std::to_string(tick) });
    return points;
}

void AssemblePatternPlaybackSong(benchmark::State& state)
{
    Song song = quillvane::bench::numberedTrackSong(64, 0, 300);
    quillvane::MidiPattern pattern;
    pattern.id = "long";
    pattern.name = "Long";
    pattern.length = patternLength;
    song.patterns = { pattern };
    quillvane::MidiClip clip;
    clip.id = "c";
    clip.patternId = "long";
    clip.length = patternLength;
    song.tracks[0].midiClips = { clip };
    quillvane::expandPatternPlacements(song);
    const Song playback = quillvane::patternPlaybackSong(song, 0, "long", "c");

    // 499,999 points a lane inside the window, each lane's copy ending with one more point at
    // the window's end: a million copied points.
    for (const char* target : { "t0", "t1" })
    {
        quillvane::AutomationLane lane;
        lane.id = std::string("lane-") + target;
        lane.targetId = target;
        lane.points = ramp(499'999);
        song.automationLanes.push_back(std::move(lane));
    }
    std::size_t copied = 0;
    for (auto _ : state)
    {
        const Song result = quillvane::desktop::assemblePatternPlaybackSong(song, playback, 0,
                                                                            *song.findPattern("long"), "c");
        copied = result.automationLanes[0].points.size() + result.automationLanes[1].points.size();
        benchmark::DoNotOptimize(copied);
    }
    state.counters["points"] = static_cast<double>(copied);
}

BENCHMARK(AssemblePatternPlaybackSong)->Unit(benchmark::kMillisecond);

} // namespace
