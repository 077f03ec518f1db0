// Planning a bounce of a 64-track song of 102,400 notes (each track places its own 64-note
// four-bar pattern with 25 clips), as the options panel does on every change: all 64 tracks as
// complete tracks, and all 1,600 clips as MIDI regions. The goal is one UI frame (16 ms).
#include "delivery/bounce/BouncePlanner.h"

#include "support/AcceptingSongRules.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

// Four bars of ticks, used as both the pattern length and the clip stride, so each track's 25
// clips sit end to end with no gap between them.
constexpr int trackCount = 64;
constexpr int clipsPerTrack = 25;
constexpr std::int64_t fourBars = 15'360;

const Song& largeSong()
{
    // A function-local static, built once on the first call and shared by both benchmarks, so
    // building and expanding the song is never inside a timed loop.
    static const Song song = []
    {
        // Installed inside the one-time initialiser, ahead of building the song and expanding its
        // placements.
        installSongRules(std::make_shared<bench::AcceptingSongRules>());
        Song made;
        // 25 clips of four bars each make 100 bars, so the arrangement ends exactly where each
        // track's last clip ends.
        made.arrangementBars = clipsPerTrack * 4;
        for (int t = 0; t < trackCount; ++t)
        {
            MidiPattern pattern;
            pattern.id = "pattern-" + std::to_string(t);
            pattern.length = fourBars;
            for (int n = 0; n < 64; ++n)
            {
                Note note;
                // Notes 240 ticks apart: 64 × 240 = 15,360, so the pattern is filled exactly; the
                // last note starts at 15,120 and ends at 15,320, inside the pattern.
                note.start = n * 240;
                note.length = 200;
                // (n × 5 + t) % 48 lies in 0 to 47, so pitches run 36 to 83; for track 0, note 10
                // gives 50 % 48 = 2, pitch 38.
                note.pitch = 36 + (n * 5 + t) % 48;
                // Note ids restart at note-1 in every pattern, so they are unique only within one
                // pattern.
                note.id = "note-" + std::to_string(n + 1);
                pattern.notes.push_back(note);
            }
            made.patterns.push_back(pattern);
            Track track;
            track.id = "track-" + std::to_string(t);
            track.name = "Part " + std::to_string(t);
            for (int c = 0; c < clipsPerTrack; ++c)
            {
                MidiClip clip;
                clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
                clip.patternId = pattern.id;
                clip.start = c * fourBars;
                clip.length = fourBars;
                track.midiClips.push_back(clip);
            }
            made.tracks.push_back(track);
        }
        // Expanded once here, so the timed loops below measure only planMidiBounce.
        expandPatternPlacements(made);
        return made;
    }();
    return song;
}

void completeTracks(benchmark::State& state)
{
    const Song& song = largeSong();
    MidiBounceRequest request;
    request.sampleRate = 48000.0;
    for (const auto& track : song.tracks)
        request.trackIds.push_back(track.id);
    for (auto _ : state)
        benchmark::DoNotOptimize(planMidiBounce(song, request));
}

void midiRegions(benchmark::State& state)
{
    const Song& song = largeSong();
    MidiBounceRequest request;
    request.sampleRate = 48000.0;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.midiClips)
            request.midiRegions.push_back({ track.id, clip.id });
    for (auto _ : state)
        benchmark::DoNotOptimize(planMidiBounce(song, request));
}

} // namespace

// Reported in milliseconds so the result reads directly against the 16 ms frame.
BENCHMARK(completeTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(midiRegions)->Unit(benchmark::kMillisecond);
} // namespace quillvane
