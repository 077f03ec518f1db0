// The size check every edit commit runs (validateProjectSerialization): the whole project writer
// into a counting stream, after the full save validation. The song is a large one: 32 tracks
// holding 1,000,000 performance events (notes with identities and clip identities, and
// controller events), patterns placed by clips, and 16 MiB of plug-in state over four slots.
// Items are events checked.

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "project/serialization/ProjectSerialization.h"
#include "project/serialization/ProjectSongValidation.h"
#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

using namespace quillvane;

// The rules of the libraries above the project one accept everything here: the benchmark
// measures the project check, not theirs.
class BenchSongRules final : public bench::AcceptingSongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
};

constexpr int trackCount = 32;
constexpr int eventsPerTrack = 1'000'000 / trackCount;
constexpr std::int64_t bar = 3840;
constexpr std::int32_t bars = 512;

PluginState plugin(const std::string& id, bool instrument, std::size_t stateBytes)
{
    PluginState slot;
    slot.id = id;
    slot.name = "Plug-in " + id;
    slot.format = "VST3";
    slot.identifier = "/usr/lib/vst3/Example.vst3";
    slot.description = "<PLUGIN name=\"Example\" manufacturer=\"Example\" version=\"1.0\"/>";
    slot.state.assign(4 * ((stateBytes + 2) / 3), 'Q');
    slot.instrument = instrument;
    return slot;
}

Song makeLargeSong(std::size_t heavyStateBytes)
{
    {
        installSongRules(std::make_shared<BenchSongRules>());
        Song s;
        s.arrangementBars = bars;
        Section section;
        section.id = "section";
        section.bars = bars;
        s.sections = { section };
        TempoPoint tempo;
        s.tempos = { tempo };
        MidiPattern pattern;
        pattern.id = "pattern";
        pattern.length = 4 * bar;
        for (int n = 0; n < 64; ++n)
        {
            Note note;
            note.start = n * 240;
            note.length = 240;
            note.pitch = 36 + n % 24;
            note.id = "pattern-note-" + std::to_string(n);
            pattern.notes.push_back(note);
        }
        s.patterns = { pattern };
        for (int t = 0; t < trackCount; ++t)
        {
            Track track;
            track.id = "track-" + std::to_string(t);
            track.name = "Track " + std::to_string(t);
            track.instrument = plugin("synth-" + std::to_string(t), true, t < 4 ? heavyStateBytes : 256);
            track.effects = { plugin("eq", false, 256), plugin("comp", false, 256) };
            for (int c = 0; c < bars / 4; ++c)
            {
                MidiClip clip;
                clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
                clip.patternId = "pattern";
                clip.start = c * 4 * bar;
                clip.length = 4 * bar;
                track.midiClips.push_back(clip);
            }
            const int controllers = eventsPerTrack / 10;
            for (int n = 0; n < eventsPerTrack - controllers; ++n)
            {
                Note note;
                note.start = (static_cast<std::int64_t>(n) * 61) % (bars * bar - 240);
                note.length = 240;
                note.pitch = 36 + n % 48;
                note.velocity = 1 + n % 127;
                note.regionId = track.midiClips[static_cast<std::size_t>(note.start / (4 * bar))].id;
                note.id = "note-" + std::to_string(n);
                note.variationSeed = static_cast<std::uint32_t>(n * 2654435761u);
                track.notes.push_back(note);
            }
            for (int n = 0; n < controllers; ++n)
            {
                ControllerEvent event;
                event.tick = (static_cast<std::int64_t>(n) * 613) % (bars * bar);
                event.controller = 1 + n % 64;
                event.value = n % 128;
                event.id = "cc-" + std::to_string(n);
                track.controllers.push_back(event);
            }
            s.tracks.push_back(std::move(track));
        }
        quillvane::validateProjectSerialization(s); // the song is valid
        return s;
    }
}

const Song& largeSong()
{
    static const Song song = makeLargeSong(4 * 1024 * 1024);
    return song;
}

void BM_ValidateProjectSerialization(benchmark::State& state)
{
    const auto& song = largeSong();
    for (auto _ : state)
        quillvane::validateProjectSerialization(song);
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSerialization)->Unit(benchmark::kMillisecond);

// The save validation alone, for comparison with the writing it precedes.
void BM_ValidateProjectSong(benchmark::State& state)
{
    const auto& song = largeSong();
    for (auto _ : state)
        validateProjectSong(song, false, true);
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSong)->Unit(benchmark::kMillisecond);

// The same events with plug-in states of 256 bytes: what the 16 MiB of state adds.
void BM_ValidateProjectSerializationSmallStates(benchmark::State& state)
{
    static const Song song = makeLargeSong(256);
    for (auto _ : state)
        quillvane::validateProjectSerialization(song);
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSerializationSmallStates)->Unit(benchmark::kMillisecond);

} // namespace
