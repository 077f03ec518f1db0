// The test that runs before every playback: whether any tempo-following clip must be rendered
// again. Every clip here is current, so each test recomputes the clip's plan and its window's
// identity; an ordinary song, then the largest amount of work the scheduling budget admits.
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

std::shared_ptr<AudioAsset> silence(std::string id, std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = 48'000;
    asset->channels = 2;
    asset->floatSamples.assign(static_cast<std::size_t>(frames * 2), 0.0f);
    return asset;
}

// Stamps the clip as its render would leave it; every clip shares one stand-in render, which
// the currency test does not read.
void markRendered(const Song& song, AudioClip& clip, const std::shared_ptr<const AudioAsset>& render)
{
    auto& block = *clip.tempoFollow;
    block.renderedLengthTicks = block.lengthTicks;
    block.renderedOffsetTicks = block.offsetTicks;
    block.renderedReversed = clip.reversed;
    block.renderedWarpMarkers = block.warpMarkers;
    block.tempoAnchors = planTempoFollowRender(song, clip);
    block.renderedContext = tempoFollowRenderIdentity(song, clip);
    clip.asset = render;
    clip.sourceStartFrame = 0;
    clip.frameCount = block.tempoAnchors.back().frame;
}

// `clips` current following clips of two bars each, `spacing` ticks apart, under `tempoPoints`
// held tempo changes spread over the song.
Song songOfCurrentClips(int clips, std::int64_t spacing, int tempoPoints, TempoCurve curve)
{
    Song song;
    const std::int64_t clipTicks = 7'680;
    const auto end = spacing * clips + clipTicks;
    song.explicitEndTick = end;
    for (int i = 0; i < tempoPoints; ++i)
    {
        TempoPoint point;
        point.tick = end * i / tempoPoints;
        point.bpm = i % 2 == 0 ? 110.0 : 130.0;
        point.curve = curve;
        song.tempos.push_back(point);
    }

    Track track;
    track.id = "audio";
    track.trackKind = 1;
    const std::shared_ptr<const AudioAsset> original = silence("original", 192'000);
    const std::shared_ptr<const AudioAsset> render = silence("render", 1);
    for (int i = 0; i < clips; ++i)
    {
        AudioClip clip;
        clip.id = "clip-" + std::to_string(i);
        clip.start = spacing * i;
        AudioClipTempoFollow block;
        block.originalSource = original;
        block.sourceFrameCount = 192'000;
        block.sourceLengthTicks = clipTicks;
        block.lengthTicks = clipTicks;
        clip.tempoFollow = std::move(block);
        markRendered(song, clip, render);
        track.audioClips.push_back(std::move(clip));
    }
    song.tracks.push_back(std::move(track));
    return song;
}

void refreshTest(benchmark::State& state, const Song& song)
{
    if (tempoAudioClipsNeedRefresh(song))
    {
        state.SkipWithError("a clip is stale");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tempoAudioClipsNeedRefresh(song));
}

// 64 clips of two bars a bar apart under 16 linear ramps.
void ordinarySong(benchmark::State& state)
{
    refreshTest(state, songOfCurrentClips(64, 3'840, 16, TempoCurve::linear));
}
BENCHMARK(ordinarySong)->Unit(benchmark::kMillisecond);

// 1,000 clips x (1,999 held tempo points + 1) = the 2,000,000 budget; each clip spans about 30
// tempo changes.
void budgetLimit(benchmark::State& state)
{
    refreshTest(state, songOfCurrentClips(1'000, 480, 1'999, TempoCurve::step));
}
BENCHMARK(budgetLimit)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
