#include "engine/source/RoleVoiceSynth.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace quillvane
{
namespace
{

// One 512-frame block of a bank with `voices` sustained notes of one role, through the ambience.
void roleBankBlock(benchmark::State& state)
{
    const auto role = static_cast<std::int32_t>(state.range(0));
    const auto voices = static_cast<std::int32_t>(state.range(1));
    RoleVoiceBank bank;
    bank.prepare(role, 48'000.0);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    // As in the render core: long-held notes decay towards denormal numbers.
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        // Percussion ends by itself; keep the bank at its voice count.
        for (std::int32_t v = 0; v < voices; ++v)
            if (bank.voices[static_cast<std::size_t>(v)].active == 0)
                startRoleNote(bank, 40 + v, 100, static_cast<std::uint32_t>(v + 1), v);
        renderRoleBlock(bank, left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(roleBankBlock)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 4 } })
    ->Args({ 6, 16 })
    ->Args({ 4, 128 });

// The role voices of a 64-track song: four sounding notes on each track's bank, 512 frames. The
// budget of a whole block at 48 kHz is 10.7 ms.
void sixtyFourTrackBlock(benchmark::State& state)
{
    std::vector<RoleVoiceBank> banks(64);
    for (std::size_t t = 0; t < banks.size(); ++t)
        banks[t].prepare(static_cast<std::int32_t>(t % 8), 48'000.0);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    // As in the render core: long-held notes decay towards denormal numbers.
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        for (auto& bank : banks)
        {
            for (std::int32_t v = 0; v < 4; ++v)
                if (bank.voices[static_cast<std::size_t>(v)].active == 0)
                    startRoleNote(bank, 40 + v * 4, 100, static_cast<std::uint32_t>(v + 1), v);
            renderRoleBlock(bank, left.data(), right.data(), 512);
        }
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(sixtyFourTrackBlock)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
