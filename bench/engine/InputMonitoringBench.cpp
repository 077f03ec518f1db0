// One 512-frame block at 48 kHz of a song output that monitors 64 stereo physical inputs through
// 64 audio tracks while a 16-track output preview plays through it. The budget is 25% of the
// block's 10.67 ms on one core.
#include "engine/ArrangementEngine.h"

#include "support/NumberedTrackSong.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

void MonitoredBlockWithPreview(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto output = std::make_unique<ArrangementEngine>();
    output->loadSong(bench::numberedTrackSong(64, 1, 8), false, 48000.0);
    std::vector<std::int32_t> channels(128);
    for (std::int32_t index = 0; index < 128; ++index)
        channels[static_cast<std::size_t>(index)] = index;
    output->setSyntheticInputTopology(channels, 0, 0, "Bench input", "synthetic:bench");
    std::vector<AudioInputRoute> routes;
    for (std::int32_t index = 0; index < 64; ++index)
        routes.push_back({ "t" + std::to_string(index), 2 * index, 2 * index + 1, true });
    output->setAudioInputRoutes(routes);

    auto preview = std::make_shared<ArrangementEngine>();
    preview->loadSong(bench::numberedTrackSong(16, 0, 8), false, 48000.0);
    output->attachOutputPreview(preview);

    std::vector<std::vector<float>> inputs(128, std::vector<float>(512, 0.05f));
    std::vector<const float*> pointers;
    for (const auto& channel : inputs)
        pointers.push_back(channel.data());
    std::vector<float> left(512);
    std::vector<float> right(512);
    for (auto _ : state)
    {
        output->processSyntheticInput(pointers.data(), 128, left.data(), right.data(), 512, 0.0);
        benchmark::DoNotOptimize(left.data());
    }
    output->retireOutputPreviews();
}
BENCHMARK(MonitoredBlockWithPreview)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
