// The pattern pipeline on the largest song the limits allow in practice: 64 tracks, each placing
// its own four-bar pattern (64 notes, 12 controller events) with 200 clips, some looped and
// transposed: 12,800 clips rendering 985,600 performance items. Measures the rendering of every
// track's performance and the composition check that every pattern edit runs twice.
//
// The whole-song rules of the higher libraries (audio clips, samplers, project writer) are
// installed as accepting stand-ins: this song has no audio clips or samplers, and what is
// measured here is the document's own work.
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"
#include "document/validation/CompositionValidation.h"
#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

using namespace quillvane;

constexpr int trackCount = 64;
constexpr int clipsPerTrack = 200;
constexpr std::int64_t fourBars = 15'360;

Song largePatternSong()
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    Song song;
    song.arrangementBars = clipsPerTrack * 4;
    for (int t = 0; t < trackCount; ++t)
    {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(t);
        pattern.name = "Pattern " + std::to_string(t);
        pattern.length = fourBars;
        for (int n = 0; n < 64; ++n)
        {
            Note note;
            note.start = n * 240;
            note.length = 200 + (n % 3) * 100;
            note.pitch = 36 + (n * 5 + t) % 48;
            note.velocity = 64 + n % 50;
            note.id = "note-" + std::to_string(n + 1);
            pattern.notes.push_back(note);
        }
        for (int c = 0; c < 12; ++c)
        {
            ControllerEvent event;
            event.tick = c * 1280;
            event.controller = c % 2 == 0 ? 1 : 64;
            event.value = c % 2 == 0 ? c * 10 : (c % 4 == 1 ? 127 : 0);
            event.id = "cc-" + std::to_string(c + 1);
            pattern.controllers.push_back(event);
        }
        song.patterns.push_back(std::move(pattern));

        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Part " + std::to_string(t);
        track.role = 4;
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
            clip.patternId = song.patterns.back().id;
            clip.start = c * fourBars;
            clip.length = fourBars;
            clip.loop = c % 4 == 0;
            clip.sourceOffset = c % 4 == 0 ? 1920 : 0;
            clip.transpose = c % 3;
            track.midiClips.push_back(std::move(clip));
        }
        song.tracks.push_back(std::move(track));
    }
    expandPatternPlacements(song);
    return song;
}

const Song& expandedSong()
{
    static const Song song = largePatternSong();
    return song;
}

std::size_t performanceItems(const Song& song)
{
    std::size_t items = 0;
    for (const auto& track : song.tracks)
        items += track.notes.size() + track.controllers.size() + track.phrases.size();
    return items;
}

void expandPatterns(benchmark::State& state)
{
    auto song = expandedSong();
    for (auto _ : state)
    {
        expandPatternPlacements(song);
        benchmark::DoNotOptimize(song.tracks.data());
    }
    state.counters["items"] = static_cast<double>(performanceItems(song));
}
BENCHMARK(expandPatterns)->Unit(benchmark::kMillisecond);

void checkComposition(benchmark::State& state)
{
    const auto& song = expandedSong();
    std::size_t findings = 0;
    for (auto _ : state)
    {
        const auto messages = validateComposition(song);
        findings = messages.size();
        benchmark::DoNotOptimize(messages.data());
    }
    state.counters["items"] = static_cast<double>(performanceItems(song));
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(checkComposition)->Unit(benchmark::kMillisecond);

} // namespace
