#pragma once

#include "document/model/Song.h"

#include <cstdint>

namespace quillvane
{

// What a MIDI export covers. Every tick a MIDI file carries is the Song tick minus the export
// origin: the from tick when `rebase` is set, else 0.
struct MidiExportSelection
{
    std::int32_t trackIndex = -1; // -1: all tracks; else the position of one track in the Song
    std::int64_t fromTick = 0;    // inclusive
    std::int64_t toTick = -1;     // exclusive; negative: the arrangement end
    bool rebase = false;

    bool operator==(const MidiExportSelection&) const = default;

    [[nodiscard]] std::int64_t origin() const noexcept { return rebase ? fromTick : 0; }
    [[nodiscard]] bool covers(std::size_t index) const noexcept
    {
        return trackIndex < 0 || static_cast<std::size_t>(trackIndex) == index;
    }
};

// A track contributes notes, controllers and a track chunk to a MIDI file unless it is an
// audio track.
[[nodiscard]] inline bool isMidiTrack(const Track& track) noexcept
{
    return track.trackKind != 1;
}

// The selection with a negative to tick resolved to the arrangement end, once it is checked:
// "Select a valid track to export." or "Export range must lie inside the song and contain at
// least one tick." (std::runtime_error).
[[nodiscard]] MidiExportSelection normalizeMidiExportSelection(const Song& song,
                                                               const MidiExportSelection& selection);

// Refuses an export that would hold no MIDI track (std::runtime_error).
void requireMidiExportableTracks(const Song& song, const MidiExportSelection& selection);

} // namespace quillvane
