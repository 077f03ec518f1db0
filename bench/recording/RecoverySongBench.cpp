// Building the recovery song of a lone MIDI take from a 64-track song holding 1,000,000 notes:
// at most 100 ms on one core (it copies the song, keeps the armed track's sound path and places
// a 1,000-note take).

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/recovery/MidiRecoveryProject.h"
#include "support/ScopedSongRules.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

// The project's save check, everything else accepted: what the comps rely on.
class BenchRules : public SongRules
{
public:
    // Forwards to the project's own serialization check, so the recovery song must still pass the
    // save rules; the other validators here accept anything.
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
    void validateAudioClips(const Song&) const override {}
    void validateSongSamplers(const Song&) const override {}
    [[nodiscard]] SamplerState starterDrumKit() const override { return {}; }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override {}
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override
    {
        return quillvane::audioClipDurationSeconds(clip);
    }
    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override {}
    // These template lookups all end in none(), so any build step that asks for a preset or
    // factory sound throws instead of getting an empty state.
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { none(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { none(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { none(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        none();
    }
    [[noreturn]] static void none() { throw std::logic_error("The benchmark builds no template songs."); }
};

// 64 tracks of 15,625 notes each make the 1,000,000 notes the benchmark is sized for; 256 bars and
// one default tempo point keep the rest of the song minimal.
Song bigSong()
{
    Song song;
    song.arrangementBars = 256;
    song.tempos = { TempoPoint {} };
    for (int t = 0; t < 64; ++t)
    {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = track.id;
        std::vector<Note> notes(15'625);
        for (std::size_t n = 0; n < notes.size(); ++n)
        {
            // Notes start every 60 and last 30, so none overlap. Pitch cycles through the 48
            // values 36 to 83, and the last note starts at 15,624 × 60 = 937,440.
            notes[n].start = static_cast<std::int64_t>(n) * 60;
            notes[n].length = 30;
            notes[n].pitch = 36 + static_cast<std::int32_t>(n % 48);
        }
        track.notes = std::move(notes);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void BM_BuildMidiRecoverySong(benchmark::State& state)
{
    // The rules are installed before the song is built, so construction and every timed build see
    // the same checks.
    const tests::ScopedSongRules rules(std::make_shared<BenchRules>());
    const Song song = bigSong();
    // The take is built once, outside the timed loop: 1,000 notes every 120 from 3,840, each 60
    // long, so the last one starts at 3,840 + 999 × 120 = 123,720.
    std::vector<Note> take(1'000);
    for (std::size_t n = 0; n < take.size(); ++n)
    {
        take[n].start = 3'840 + static_cast<std::int64_t>(n) * 120;
        take[n].length = 60;
        take[n].pitch = 60;
    }
    for (auto _ : state)
    {
        // Only this call is timed. Track 7 is passed as the armed track, and 3,840 matches the
        // start of the take's first note.
        Song recovery = buildMidiRecoverySong(song, song.tracks[7], take, {}, {}, 3'840);
        // Keeps the built copy from being discarded as unused.
        benchmark::DoNotOptimize(recovery);
    }
}
BENCHMARK(BM_BuildMidiRecoverySong)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane
