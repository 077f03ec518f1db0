#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

struct MidiFileHeader
{
    std::uint16_t format = 0;     // 0 or 1
    std::uint16_t trackCount = 0; // 1-1024; 1 for format 0
    std::uint16_t division = 0;   // ticks per quarter note, 1-32,767
};

// What the strict Standard MIDI File reader hands its user, in file order. The reader owns
// the container (chunks, header, delta times, running status, meta and system-exclusive
// framing and their checks); the receiver owns what the events mean and its own limits. Any
// exception a receiver throws ends the read and propagates unchanged.
class MidiFileEvents
{
public:
    virtual ~MidiFileEvents() = default;

    // The checked header, before the first track chunk.
    virtual void header(const MidiFileHeader& header) = 0;
    // A track chunk begins; `trackIndex` counts chunks from 0.
    virtual void beginTrack(int trackIndex) = 0;
    // Called before each event's delta time is read.
    virtual void beforeEvent() = 0;
    // The event's delta time, before its status byte is read.
    virtual void advance(std::uint32_t deltaTicks) = 0;
    // A channel event: status 0x80-0xEF; data2 is 0 for program change and channel pressure.
    virtual void channelEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    virtual void systemExclusive() = 0;
    // The raw bytes of a sequence/track name (at most 64 KiB), a view into the file's buffer.
    virtual void trackName(std::string_view bytes) = 0;
    virtual void marker() = 0;
    virtual void port(std::uint8_t port) = 0;
    virtual void tempo(std::uint32_t microsecondsPerQuarter) = 0;
    virtual void timeSignature(std::uint8_t numerator, std::uint8_t denominatorExponent) = 0;
    virtual void keySignature() = 0;
    // End of Track was read and is the chunk's last event.
    virtual void endTrack() = 0;
    // Every declared track was read and nothing follows the last one.
    virtual void endFile() = 0;
};

// Reads a whole Standard MIDI File (format 0 or 1, ticks per quarter note) from `bytes` and
// hands its events to `events`. The first structural defect ends the read with a
// std::runtime_error whose text the user sees; `bytes` must outlive the call only.
void readStandardMidiFile(std::string_view bytes, MidiFileEvents& events);

} // namespace quillvane
