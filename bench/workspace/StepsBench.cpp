// The Steps editor's hit index over a large page and one velocity preview, and the Audio panel's
// waveform queries over a long disk-backed clip.

#include "workspace/steps/StepGrid.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/MidiPattern.h"
#include "document/patterns/PatternSteps.h"
#include "project/media/AudioAssetReads.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// 16 bars (256 columns) of 64 rows, 100,000 notes spread over them and over later bars.
MidiPattern largePattern()
{
    MidiPattern pattern;
    pattern.id = "bench";
    pattern.length = 3'840 * 64;
    std::vector<Note> notes;
    notes.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
    {
        Note note;
        note.start = static_cast<std::int64_t>((i * 7) % 1'024) * 240;
        note.length = 240;
        note.pitch = 36 + (i * 13) % 64;
        note.velocity = 20 + i % 100;
        notes.push_back(note);
    }
    pattern.notes = std::move(notes);
    return pattern;
}

std::vector<int> sixtyFourRows()
{
    std::vector<int> rows;
    for (int pitch = 36; pitch < 100; ++pitch)
        rows.push_back(pitch);
    return rows;
}

void BM_IndexStepHits(benchmark::State& state)
{
    const MidiPattern pattern = largePattern();
    const auto rows = sixtyFourRows();
    const auto bars = stepBars(pattern).value();
    const auto steps = pageColumns(bars, 0, 16);
    StepHitIndex index;
    for (auto _ : state)
    {
        indexStepHits(&pattern, rows, bars, steps, index);
        benchmark::DoNotOptimize(index.cellNote.data());
    }
    state.counters["cells"] = static_cast<double>(index.cellNote.size());
}
BENCHMARK(BM_IndexStepHits)->Unit(benchmark::kMillisecond);

// One preview step of a velocity drag: the draft from the gesture's base, then the index again.
void BM_UpdateVelocity(benchmark::State& state)
{
    MidiPattern pattern = largePattern();
    pattern.length = 3'840 * 16;
    std::vector<Note> notes;
    for (const auto& note : largePattern().notes)
        if (note.start < pattern.length && notes.size() < 4'096)
            notes.push_back(note);
    pattern.notes = std::move(notes);
    const auto rows = sixtyFourRows();
    const auto bars = stepBars(pattern).value();
    const auto steps = pageColumns(bars, 0, 16);
    StepHitIndex index;
    int velocity = 1;
    for (auto _ : state)
    {
        const MidiPattern draft = setStepVelocity(pattern, 0, 36, stepGridTicks, velocity % 127 + 1);
        indexStepHits(&draft, rows, bars, steps, index);
        benchmark::DoNotOptimize(index.cellVelocity.data());
        ++velocity;
    }
}
BENCHMARK(BM_UpdateVelocity)->Unit(benchmark::kMillisecond);

// The waveform of a 10-minute 48 kHz stereo clip at 1,000 pixels: 500 peak queries of 28,800
// frames each, answered from the peak levels without reading the disk.
void BM_WaveformPeaks(benchmark::State& state)
{
    constexpr std::uint64_t frames = 48'000ULL * 600;
    // Float PCM this long goes to a private media file, so the asset is disk-backed.
    std::vector<float> samples(frames * 2);
    for (std::uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>((i * 37) % 20'000) / 20'000.0f - 0.5f;
    const auto asset = makeAudioAssetFromPcm("long.wav", 48'000, 2, std::move(samples));
    state.counters["resident"] = asset->isResident() ? 1.0 : 0.0;
    constexpr std::uint64_t step = frames / 1'000;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (std::uint64_t x = 0; x < 1'000; x += 2)
            sum += audioAssetPeak(*asset, x * step, step, 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_WaveformPeaks)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane::desktop
