// Export of a large song as a Standard MIDI File: 16 tracks of 31,250 notes each (500,000
// notes, 1,000,000 note events), whole song, through the same checks the export runs first.
// The goal is well under a second on one core. Items are note events.

#include "delivery/midi/MidiExportNotes.h"
#include "delivery/midi/StandardMidiFileWriter.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

constexpr int trackCount = 16;
constexpr int notesPerTrack = 31'250;
constexpr std::int64_t noteSpacing = 240;

const Song& largeSong()
{
    static const Song song = []
    {
        Song made;
        // 31,250 × 240 = 7,500,000 ticks, plus 3,840 more, gives an end of 7,503,840, past every
        // note's end.
        made.explicitEndTick = notesPerTrack * noteSpacing + 3840;
        for (int channel = 0; channel < trackCount; ++channel)
        {
            Track track;
            track.id = "track-" + std::to_string(channel);
            track.name = "Track " + std::to_string(channel + 1);
            // One channel per track, 0 to 15.
            track.midiChannel = channel;
            track.notes.reserve(notesPerTrack);
            for (int i = 0; i < notesPerTrack; ++i)
            {
                Note note;
                // Note i of channel c starts at i × 240 + c, so the tracks are staggered by up to
                // 15 ticks; at length 180 a note always ends before the next one on its track
                // starts.
                note.start = i * noteSpacing + channel;
                note.length = 180;
                // Pitch runs 36 to 95 and velocity 40 to 119, so no note-on carries velocity zero.
                note.pitch = 36 + (i + channel) % 60;
                note.velocity = 40 + i % 80;
                track.notes.push_back(note);
            }
            made.tracks.push_back(std::move(track));
        }
        return made;
    }();
    return song;
}

void exportWholeSong(benchmark::State& state)
{
    const auto& song = largeSong();
    for (auto _ : state)
    {
        // A default selection is normalised on every iteration, so the timing covers normalisation
        // and both checks as well as the writer.
        MidiExportSelection selection;
        selection = normalizeMidiExportSelection(song, selection);
        requireMidiExportableTracks(song, selection);
        requireNoNestedSamePitchNotes(song, selection);
        auto bytes = buildStandardMidiFile(song, selection);
        // A floor on the output size: if the writer produced far fewer bytes than expected, the
        // run stops instead of reporting a misleading time.
        if (bytes.size() < 4'000'000)
            throw std::logic_error("unexpected export");
        benchmark::DoNotOptimize(bytes);
    }
    // Each note counts as two events, on and off: 2 × 16 × 31,250 = 1,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * 2 * trackCount * notesPerTrack);
}
BENCHMARK(exportWholeSong)->Unit(benchmark::kMillisecond);

void writeWholeSong(benchmark::State& state)
{
    const auto& song = largeSong();
    for (auto _ : state)
    {
        MidiExportSelection selection;
        // The writer alone, given the default selection without normalisation or checks, so the
        // gap to exportWholeSong is what those steps cost.
        auto bytes = buildStandardMidiFile(song, selection);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 2 * trackCount * notesPerTrack);
}
BENCHMARK(writeWholeSong)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
