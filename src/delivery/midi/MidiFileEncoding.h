#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

// The byte layouts of a Standard MIDI File as the writer emits them: big-endian integers,
// shortest variable-length quantities, chunks, meta events and track chunks that end with End
// of Track at their declared end. Every failure is a std::runtime_error whose text the user
// sees; nothing is appended after a refusal.

using MidiBytes = std::vector<std::uint8_t>;

// One event of a track before serialization. At one tick a track plays meta events and the
// program first, then controllers and pitch bends, then note-offs, then note-ons.
struct MidiExportEvent
{
    enum OrderClass : std::int32_t
    {
        metaOrProgram = 0,
        controller = 1,
        noteOff = 2,
        noteOn = 3,
    };

    std::int64_t tick = 0; // relative to the export origin
    std::int32_t orderClass = metaOrProgram;
    MidiBytes bytes; // the complete event, status byte included
};

// Refuses values of 2^28 or more: "MIDI delta time exceeds the four-byte limit."
void appendVariableLength(MidiBytes& bytes, std::uint64_t value);
void appendUint16BigEndian(MidiBytes& bytes, std::uint16_t value);
// Tag (four ASCII letters), 32-bit length, data.
void appendChunk(MidiBytes& bytes, std::string_view tag, const MidiBytes& data);

// 0xFF, type, the data's length and the data.
[[nodiscard]] MidiBytes makeMetaEvent(std::uint8_t type, const MidiBytes& data);
[[nodiscard]] MidiBytes makeTextMetaEvent(std::uint8_t type, std::string_view text);
// FF 51 03 and llround(60,000,000 / bpm) microseconds per quarter note; the BPM must state a
// tempo between 1 and 16,777,215 microseconds.
[[nodiscard]] MidiBytes makeTempoMetaEvent(double bpm);

// The data of one track chunk: each event after its delta time from the previous one (the
// first from 0), then End of Track at `endTick`. The events must be in their final order,
// none before its predecessor nor after `endTick`: "MIDI event outside declared range."
[[nodiscard]] MidiBytes serializeMidiTrack(const std::vector<MidiExportEvent>& events, std::int64_t endTick);

} // namespace quillvane
