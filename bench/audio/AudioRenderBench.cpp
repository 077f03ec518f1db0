// Offline renders of clip audio, measured in seconds of audio produced per second of work
// ("realtime" counter; 15 means fifteen times faster than realtime) on one core: a tempo-follow
// refresh of one minute of stereo under a tempo ramp, and a consolidation of eight overlapping
// one-minute clips. Media goes to the temporary folder and is deleted with each result.
#include "audio/clips/AudioClipConsolidation.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint32_t renderRate = 48'000;
constexpr std::uint64_t minute = 60 * renderRate;

// One minute of stereo: two tones and a little deterministic noise.
std::shared_ptr<const AudioAsset> music(std::string id)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = std::move(id);
    asset->sampleRate = renderRate;
    asset->channels = 2;
    asset->floatSamples.resize(static_cast<std::size_t>(minute * 2));
    std::uint32_t noise = 1;
    for (std::uint64_t t = 0; t < minute; ++t)
        for (std::uint64_t c = 0; c < 2; ++c)
        {
            noise = noise * 1'664'525u + 1'013'904'223u;
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(t) / renderRate;
            asset->floatSamples[static_cast<std::size_t>(t * 2 + c)] = static_cast<float>(
                0.3 * std::sin(phase * (c == 0 ? 220.0 : 330.0)) + 0.2 * std::sin(phase * 1'250.0) +
                0.05 * (static_cast<double>(noise >> 8) / 16'777'216.0 - 0.5));
        }
    return asset;
}

Song songWithAudioTrack(std::int64_t endTick)
{
    Song song;
    song.explicitEndTick = endTick;
    song.arrangementBars = static_cast<std::int32_t>(endTick / 3'840);
    Track track;
    track.id = "audio";
    track.name = "Audio";
    track.trackKind = 1;
    song.tracks.push_back(std::move(track));
    return song;
}

// A minute recorded at 120 BPM (115,200 ticks) follows a linear ramp from 90 to 140 BPM.
void refreshUnderRamp(benchmark::State& state)
{
    constexpr std::int64_t length = 115'200;
    auto song = songWithAudioTrack(length);
    TempoPoint from;
    from.tick = 0;
    from.bpm = 90.0;
    from.curve = TempoCurve::linear;
    TempoPoint to;
    to.tick = length;
    to.bpm = 140.0;
    song.tempos = { from, to };
    AudioClip clip;
    clip.id = "clip";
    clip.name = "Minute";
    clip.asset = music("minute");
    clip.frameCount = minute;
    AudioClipTempoFollow block;
    block.originalSource = clip.asset;
    block.sourceFrameCount = minute;
    block.sourceLengthTicks = length;
    block.lengthTicks = length;
    clip.tempoFollow = std::move(block);
    song.tracks.front().audioClips.push_back(std::move(clip));

    double seconds = 0.0;
    for (auto _ : state)
    {
        auto copy = song;
        refreshTempoAudioClips(copy, {});
        const auto& rendered = copy.tracks.front().audioClips.front();
        seconds += static_cast<double>(rendered.frameCount) / renderRate;
    }
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(refreshUnderRamp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight one-minute clips, each starting five seconds after the one before (95 s of output).
void consolidateOverlapping(benchmark::State& state)
{
    auto song = songWithAudioTrack(3'840 * 100);
    const auto source = music("minute");
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i)
    {
        AudioClip clip;
        clip.id = "clip-" + std::to_string(i);
        clip.name = clip.id;
        clip.start = 9'600 * i;
        clip.asset = source;
        clip.frameCount = minute;
        clip.fadeInSeconds = 0.5;
        clip.fadeOutSeconds = 2.0;
        clip.gain = 0.5f;
        ids.push_back(clip.id);
        song.tracks.front().audioClips.push_back(std::move(clip));
    }

    double seconds = 0.0;
    for (auto _ : state)
    {
        auto copy = song;
        consolidateAudioClips(copy, 0, ids);
        seconds += static_cast<double>(copy.tracks.front().audioClips.back().frameCount) / renderRate;
    }
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(consolidateOverlapping)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane
