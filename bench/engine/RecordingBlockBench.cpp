// One 512-frame block at 96 kHz of a render-only engine that records 16 stereo audio tracks from
// 32 synthetic inputs (Arg 1), against the same block without a take (Arg 0): the difference is
// what a take costs the device thread (goal: under 1 % of the block's 5.33 ms). Between blocks
// the clock stops for a millisecond so that the writer drains the ring as a device's pace would
// let it.
#include "engine/ArrangementEngine.h"

#include "support/NumberedTrackSong.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace
{

constexpr double blockRate = 96000.0;
constexpr int blockFrames = 512;

void RecordingBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto engine = std::make_unique<ArrangementEngine>();
    engine->loadSong(bench::numberedTrackSong(16, 1, 64), false, blockRate);
    std::vector<std::int32_t> channels;
    for (std::int32_t channel = 0; channel < 32; ++channel)
        channels.push_back(channel);
    engine->setSyntheticInputTopology(channels, 0, 0, "Bench input", "synthetic:bench");

    std::uint64_t takeId = 0;
    if (state.range(0) == 1)
    {
        std::vector<AudioRecordingDestination> destinations;
        for (std::int32_t track = 0; track < 16; ++track)
            destinations.push_back({ "t" + std::to_string(track), "", 2 * track, 2 * track + 1 });
        const std::uint64_t frames = static_cast<std::uint64_t>(state.max_iterations + 8) * blockFrames;
        takeId = engine->beginAudioRecording(
            {}, PreparedAudioCapture::start(engine->prepareAudioRecording(destinations, 0, frames, 0, {})));
    }
    engine->play();

    std::vector<std::vector<float>> inputs(32, std::vector<float>(blockFrames, 0.05f));
    std::vector<const float*> pointers;
    for (const auto& channel : inputs)
        pointers.push_back(channel.data());
    std::vector<float> left(blockFrames);
    std::vector<float> right(blockFrames);
    for (auto _ : state)
    {
        engine->processSyntheticInput(pointers.data(), 32, left.data(), right.data(), blockFrames, 0.0);
        benchmark::DoNotOptimize(left.data());
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
    }
    if (takeId != 0)
    {
        engine->requestCaptureStop(takeId);
        engine->processSyntheticInput(pointers.data(), 32, left.data(), right.data(), blockFrames, 0.0);
        const AudioTakeStatus status = engine->audioRecordingStatus();
        if (status.reason != 0)
            state.SkipWithError(status.message.c_str());
        state.counters["recording"] = status.started ? 1.0 : 0.0;
    }
}
BENCHMARK(RecordingBlock)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
