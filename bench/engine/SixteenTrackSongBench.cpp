// The sixteen-track song of the realtime tests rendered render-only at 48 kHz on one core, one
// 512-frame block per iteration, looping its first minute. The target is at least 20 times
// realtime; "realtime" reports how many times faster than realtime the render runs.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"
#include "engine/InstalledSongRules.h"
#include "engine/render/SixteenTrackSong.h"

#include "project/media/AudioAssetSample.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/LoopedSongBlocks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillvane
{

namespace
{

void SixteenTrackSongBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto previousRules = installSongRules(std::make_shared<InstalledSongRules>());
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillvane-song-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        const auto streamed = tests::sixteen_track_song::streamedChord(folder, 4.0);
        // Ask for the disk clip's blocks ahead, as playback would some seconds before it.
        for (std::uint64_t frame = 0; frame < streamed->frameCount(); frame += 65'536)
            requestAudioAssetBlock(*streamed, frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        ArrangementEngine engine;
        auto& impl = ArrangementEngineTestAccess::impl(engine);
        engine.loadSong(tests::sixteen_track_song::make(streamed), false, 48000.0);
        bench::renderLoopedBlocks(state, engine, impl, 48000 * 60);
    }
    installSongRules(previousRules);
    std::filesystem::remove_all(folder);
}
BENCHMARK(SixteenTrackSongBlock)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

} // namespace
} // namespace quillvane
