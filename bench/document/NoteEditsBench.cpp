// Quantizing a track of 100,000 notes, the largest track a user is likely to quantize in one go:
// the whole quantize edit (snapping, the replacement check with its overlap rule, the sort and the
// composition check), the replacement check alone, and the arrangement's quantize command in a
// song that uses patterns (100 placements of a 1,000-note pattern, carried back into it).
//
// The whole-song rules of the higher libraries are installed as accepting stand-ins: these songs
// have no audio clips or samplers, and what is measured here is the document's own work.
#include "document/edits/NoteEdits.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PerformanceSync.h"
#include "support/AcceptingSongRules.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int noteCount = 100'000;
constexpr std::int64_t spacing = 120; // per pitch lane: notes of one pitch never touch

// 100,000 notes held directly on one track, 12 pitches round-robin, each 0-59 ticks off a
// 120-tick lattice so that most of them move; lengths stop short of the next note of their pitch.
Song directNoteSong()
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    std::mt19937 random(7);
    Song song;
    Track track;
    track.id = "keys";
    track.name = "Keys";
    track.role = 4;
    track.notes.reserve(noteCount);
    for (int n = 0; n < noteCount; ++n)
    {
        Note note;
        note.start = n * spacing + static_cast<std::int64_t>(random() % 60);
        note.length = 12 * spacing - 300;
        note.pitch = 48 + n % 12;
        note.velocity = 80;
        note.id = "note-" + std::to_string(n);
        track.notes.push_back(std::move(note));
    }
    song.tracks.push_back(std::move(track));
    song.arrangementBars = static_cast<std::int32_t>((noteCount * spacing) / 3840 + 2);
    return song;
}

const Song& directSong()
{
    static const Song song = directNoteSong();
    return song;
}

void quantizeTrack(benchmark::State& state)
{
    const auto& original = directSong();
    const auto end = arrangementEndTick(original);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto song = original;
        state.ResumeTiming();
        quantizeNoteStarts(song, 0, 0, end, 240);
        benchmark::DoNotOptimize(song.tracks.data());
    }
    state.counters["notes"] = noteCount;
}
BENCHMARK(quantizeTrack)->Unit(benchmark::kMillisecond);

void checkNoteReplacement(benchmark::State& state)
{
    const auto& song = directSong();
    std::vector<std::int32_t> selection;
    std::vector<Note> replacement;
    for (std::int32_t n = 0; n < noteCount; ++n)
    {
        selection.push_back(n);
        auto moved = song.tracks[0].notes[static_cast<std::size_t>(n)];
        moved.start += 1;
        replacement.push_back(std::move(moved));
    }
    std::int64_t asked = 0;
    const NoteEditCancellation cancelled = [&asked] { return ++asked < 0; };
    for (auto _ : state)
        validateNoteReplacement(song, 0, selection, replacement, cancelled);
    state.counters["moved"] = noteCount;
}
BENCHMARK(checkNoteReplacement)->Unit(benchmark::kMillisecond);

// One 1,000-note four-bar pattern (16 pitches, a 240-tick lattice) placed 100 times on one
// track, every note 7 ticks late.
Song linkedPatternSong()
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    Song song;
    MidiPattern pattern;
    pattern.id = "pattern";
    pattern.name = "Pattern";
    pattern.length = 4 * 3840;
    for (int n = 0; n < 1000; ++n)
    {
        Note note;
        note.start = (n / 16) * 240 + 7;
        note.length = 60;
        note.pitch = 40 + n % 16;
        note.velocity = 90;
        note.id = "note-" + std::to_string(n);
        pattern.notes.push_back(std::move(note));
    }
    song.patterns.push_back(std::move(pattern));
    Track track;
    track.id = "keys";
    track.name = "Keys";
    track.role = 4;
    for (int c = 0; c < 100; ++c)
    {
        MidiClip clip;
        clip.id = "clip-" + std::to_string(c);
        clip.patternId = "pattern";
        clip.start = c * 4 * 3840;
        clip.length = 4 * 3840;
        track.midiClips.push_back(std::move(clip));
    }
    song.tracks.push_back(std::move(track));
    song.arrangementBars = 400;
    expandPatternPlacements(song);
    return song;
}

void quantizePatternTrack(benchmark::State& state)
{
    static const Song original = linkedPatternSong();
    const auto end = arrangementEndTick(original);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto song = original;
        state.ResumeTiming();
        const auto before = song;
        quantizeNoteStarts(song, 0, 0, end, 240);
        syncPatternsFromPerformance(song, before);
        benchmark::DoNotOptimize(song.patterns.data());
    }
    state.counters["notes"] = static_cast<double>(original.tracks[0].notes.size());
}
BENCHMARK(quantizePatternTrack)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
