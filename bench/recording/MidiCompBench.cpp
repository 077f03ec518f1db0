// The MIDI comp building blocks and the destination checks of a finished recording, each on one
// core: clearing a comp range across a destination of 100,000 notes in 200 clips and placing the
// comp material there within 100 ms; listing the 1,000,000 controller events of a track within
// 300 ms; checking 32 audio and 32 MIDI destinations of a 64-track recording within 20 ms.

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/comps/CompExpression.h"
#include "recording/comps/CompPlacement.h"
#include "recording/support/SongIdentities.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::int64_t bar = 3840;

Track midiTrack(const std::string& id)
{
    Track track;
    track.id = id;
    track.name = id;
    return track;
}

// 200 one-bar clips, each placing its own pattern of 500 notes: 100,000 rendered notes.
Song compDestinationSong()
{
    Song song;
    song.arrangementBars = 256;
    Track track = midiTrack("dest");
    std::vector<MidiClip> clips;
    for (int c = 0; c < 200; ++c)
    {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(c);
        pattern.name = pattern.id;
        pattern.length = bar;
        std::vector<Note> notes;
        for (int n = 0; n < 500; ++n)
        {
            Note note;
            note.start = n * 7;
            note.length = 30;
            note.pitch = 36 + n % 48;
            note.id = "n" + std::to_string(n);
            notes.push_back(note);
        }
        pattern.notes = std::move(notes);
        song.patterns.push_back(std::move(pattern));
        MidiClip clip;
        clip.id = "clip-" + std::to_string(c);
        clip.patternId = "pattern-" + std::to_string(c);
        clip.start = c * bar;
        clip.length = bar;
        clips.push_back(clip);
    }
    track.midiClips = std::move(clips);
    song.tracks.push_back(std::move(track));
    expandPatternPlacements(song);
    return song;
}

void clearAndPlaceCompRange(benchmark::State& state)
{
    const Song song = compDestinationSong();
    // Twenty bars, starting and ending inside clips, replaced by 10,000 comp notes.
    const std::int64_t from = 90 * bar + 1000;
    const std::int64_t to = 110 * bar + 1000;
    std::vector<Note> comp(10'000);
    for (std::size_t i = 0; i < comp.size(); ++i)
    {
        comp[i].start = from + static_cast<std::int64_t>(i) * 7;
        comp[i].length = 20;
    }
    for (auto _ : state)
    {
        Song working = song;
        std::set<std::string> ids = collectSongIdentities(working);
        clearCompRange(working, "dest", from, to, ids);
        benchmark::DoNotOptimize(placeCompPattern(working, "dest", from, to - from, "Comp", comp, {}, ids));
    }
}
BENCHMARK(clearAndPlaceCompRange)->Unit(benchmark::kMillisecond);

void listMillionExpressionEvents(benchmark::State& state)
{
    Song song;
    song.arrangementBars = 1000;
    Track track = midiTrack("dest");
    std::vector<ControllerEvent> events(1'000'000);
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        events[i].tick = static_cast<std::int64_t>(i * 3);
        events[i].controller = 1 + static_cast<std::int32_t>(i % 64);
        events[i].value = static_cast<std::int32_t>(i % 128);
    }
    track.controllers = std::move(events);
    song.tracks.push_back(std::move(track));
    for (auto _ : state)
        benchmark::DoNotOptimize(trackExpressionEvents(song, "dest"));
}
BENCHMARK(listMillionExpressionEvents)->Unit(benchmark::kMillisecond);

void checkSixtyFourDestinations(benchmark::State& state)
{
    Song song;
    song.arrangementBars = 64;
    TrackRecordingCapture capture;
    for (int i = 0; i < 64; ++i)
    {
        Track track = midiTrack("track-" + std::to_string(i));
        if (i < 32)
        {
            track.trackKind = 1;
            track.audioClips = std::vector<AudioClip>(8);
            capture.audioDestinations.push_back(track.id);
        }
        else
        {
            capture.midiDestinations.push_back(track.id);
        }
        song.tracks.push_back(std::move(track));
    }
    capture.startSnapshot = song;
    capture.baseSong = song;
    for (auto _ : state)
    {
        capture.checkDestinations(capture.audioDestinations, 1);
        capture.checkDestinations(capture.midiDestinations, 0);
    }
}
BENCHMARK(checkSixtyFourDestinations)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
