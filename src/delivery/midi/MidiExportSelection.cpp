/*
 * Resolves the default end of a MIDI export selection, checks its track and range against the
 * Song, and refuses selections that hold no MIDI track.
 */
#include "delivery/midi/MidiExportSelection.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{

MidiExportSelection normalizeMidiExportSelection(const Song& song, const MidiExportSelection& selection)
{
    const auto end = arrangementEndTick(song);
    auto normalized = selection;
    // With an arrangement end of 3840 the default selection becomes 0 to 3840. A song whose end is
    // 0 then fails the range check below.
    if (normalized.toTick < 0)
        normalized.toTick = end;
    if (normalized.trackIndex < -1 ||
        (normalized.trackIndex >= 0 && static_cast<std::size_t>(normalized.trackIndex) >= song.tracks.size()))
        throw std::runtime_error("Select a valid track to export.");
    if (normalized.fromTick < 0 || normalized.fromTick >= normalized.toTick || normalized.toTick > end)
        throw std::runtime_error("Export range must lie inside the song and contain at least one tick.");
    return normalized;
}

void requireMidiExportableTracks(const Song& song, const MidiExportSelection& selection)
{
    // -1 means all tracks, so one MIDI track anywhere is enough.
    if (selection.trackIndex < 0)
    {
        if (std::none_of(song.tracks.begin(), song.tracks.end(), isMidiTrack))
            throw std::runtime_error(
                "This project contains only audio tracks. Export WAV to preserve their sound.");
        return;
    }
    // The bounds test lets this run on an unnormalized selection without indexing past the tracks.
    if (static_cast<std::size_t>(selection.trackIndex) < song.tracks.size() &&
        !isMidiTrack(song.tracks[static_cast<std::size_t>(selection.trackIndex)]))
        throw std::runtime_error(
            "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound.");
}

} // namespace quillvane
