#pragma once

#include "delivery/midi/MidiExportSelection.h"
#include "delivery/midi/MidiFileEncoding.h"
#include "document/model/Song.h"
#include "document/time/MeterMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// One value of a track's controller stream: a stored controller event, or a value rendered
// from the track's controller or pitch-bend automation.
struct MidiControllerValue
{
    std::int64_t tick = 0;
    std::int32_t controller = 0;
    std::int32_t value = 0; // 0-127, or 14 bits for a pitch bend
    bool pitchBend = false;
};

// The bytes of one Standard MIDI File for `selection` of `song`: format 1, 960 ticks per
// quarter note, a conductor track (title, meters, key or scale, tempo map, section markers)
// and one track per selected MIDI track (name, port, program, controllers and pitch bends
// chased to the range start, notes). No running status; note-offs are 0x80 events; every track
// ends at the range's declared end. A pure function of the Song: the same Song and selection
// always give the same bytes. `selection` is normalized in place first. Refusals are the
// selection's, the notes' and the tempo map's, "Choose a supported scale." and the encoding's;
// nothing is returned after one.
[[nodiscard]] MidiBytes buildStandardMidiFile(const Song& song, MidiExportSelection& selection);

[[nodiscard]] std::size_t countMidiTracks(const Song& song);

// FF 58 04: numerator, log2 of the denominator, MIDI clocks per beat (the click beat at the
// point: dotted in a compound meter, the first group when grouped), 8.
void emitTimeSignature(std::vector<MidiExportEvent>& events, const MeterMap& meters, const MeterPoint& point,
                       std::int64_t tick);

// A control change or pitch bend on `channel`, ordered after the tick's meta events.
void emitControllerValue(std::vector<MidiExportEvent>& events, std::int32_t channel,
                         const MidiControllerValue& value, std::int64_t tick);

} // namespace quillvane
