// What an audio delivery costs beyond its renders: a stem folder of four 3-minute stems at
// 48 kHz, 24-bit WAV, verified, written, flushed, described and published. The stems come from an
// injected renderer that copies ready audio, whose own time is measured and taken out, so that
// "overhead_s" is the delivery's own work per export. "overhead_vs_render" sets it against the
// renders the engine is held to (at least 50 x realtime: 14.4 s for these four stems); the
// delivery should stay under 0.10 of that. The folder is on the temporary disk, fsync included.
#include "delivery/audio/BounceStemRender.h"
#include "delivery/audio/DeliveryService.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "engine/ArrangementEngine.h"
#include "engine/InstalledSongRules.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quillvane
{

namespace
{

constexpr double rate = 48000.0;
constexpr std::uint64_t stemFrames = 48000 * 180;
constexpr std::uint64_t stemCount = 4;
constexpr double renderSecondsAt50x = stemCount * 180.0 / 50.0;

std::shared_ptr<const MidiBouncePlan> fourStemPlan()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 90;
    auto plan = std::make_shared<MidiBouncePlan>();
    for (std::uint64_t i = 0; i < stemCount; ++i)
    {
        Track track;
        track.id = "t" + std::to_string(i);
        track.name = "Track " + std::to_string(i);
        song.tracks.push_back(track);
        plan->stems.push_back({ track.name, { track.id }, {} });
    }
    plan->song = std::make_shared<const Song>(std::move(song));
    plan->sampleRate = rate;
    plan->endTick = 90 * 3840;
    plan->endSeconds = 180.0;
    plan->endFrame = stemFrames;
    plan->totalFrames = stemFrames;
    return plan;
}

const RenderedAudio& music()
{
    static const RenderedAudio audio = []
    {
        RenderedAudio a;
        a.sampleRate = rate;
        a.left.resize(stemFrames);
        a.right.resize(stemFrames);
        for (std::uint64_t i = 0; i < stemFrames; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            a.left[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
            a.right[i] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 3300.0 * t));
        }
        return a;
    }();
    return audio;
}

void BM_FourStemFolderExport(benchmark::State& state)
{
    const auto previous = installSongRules(std::make_shared<InstalledSongRules>());
    const bench::ScratchFolder folder;
    const auto plan = fourStemPlan();
    (void)music();
    double renderSeconds = 0.0;
    const DeliveryService service(
        [&](const MidiBouncePlan& p, std::uint64_t i)
        {
            const auto start = std::chrono::steady_clock::now();
            MidiBounceResult result;
            result.name = p.stems[i].name;
            result.trackIds = p.stems[i].trackIds;
            result.startTick = p.startTick;
            result.audio = music();
            renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return result;
        });
    double totalSeconds = 0.0;
    int id = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        DeliveryRequest request;
        request.kind = DeliveryKind::stemFolder;
        request.plan = plan;
        request.destination = folder.path();
        request.deliveryId = "bench-" + std::to_string(++id);
        const DeliveryResult result = service.prepare(std::move(request), {}, {});
        if (result.status != DeliveryStatus::completed)
        {
            state.SkipWithError(result.message.c_str());
            break;
        }
        result.prepared->commit();
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        std::filesystem::remove_all(result.prepared->destination());
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double overhead = iterations > 0 ? (totalSeconds - renderSeconds) / iterations : 0.0;
    state.counters["overhead_s"] = overhead;
    state.counters["overhead_vs_render"] = overhead / renderSecondsAt50x;
    installSongRules(previous);
}

} // namespace
} // namespace quillvane

BENCHMARK(quillvane::BM_FourStemFolderExport)->Unit(benchmark::kMillisecond)->Iterations(3);
