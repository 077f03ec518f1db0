/*
 * Parses a whole Standard MIDI File and reports what it finds, in order, through a MidiFileEvents
 * receiver. readStandardMidiFile checks the MThd header and walks the declared MTrk chunks. Each
 * chunk goes to readTrackChunk through its own reader, so reaching the end of the chunk means
 * reaching the end of the reader. readTrackChunk handles delta times and running status, and it
 * sends meta events to readMetaEvent. Any structural defect throws std::runtime_error right away,
 * and the receiver may already have had some calls by then.
 */
#include "delivery/midi/StandardMidiFileReader.h"

#include "delivery/midi/MidiByteReader.h"

#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::size_t headerFieldBytes = 6;
constexpr std::uint16_t maximumTrackCount = 1024;
constexpr std::size_t maximumTrackNameBytes = 65'536;

constexpr std::uint8_t metaStatus = 0xFF;
constexpr std::uint8_t systemExclusiveStatus = 0xF0;
constexpr std::uint8_t systemExclusiveContinuation = 0xF7;
constexpr std::uint8_t noRunningStatus = 0;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool isChannelStatus(std::uint8_t status) noexcept
{
    return status >= 0x80 && status <= 0xEF;
}

// Channel data bytes must have the top bit clear. A byte of 0x80 or more here would be a status
// byte and would mean the event is truncated.
std::uint8_t readDataByte(MidiByteReader& chunk)
{
    const auto byte = chunk.readByte();
    if (byte >= 0x80)
        fail("Damaged MIDI channel data byte.");
    return byte;
}

void readMetaEvent(MidiByteReader& chunk, MidiFileEvents& events, bool& endOfTrack)
{
    const auto type = chunk.readByte();
    const auto length = chunk.readVariableLength();
    // Every branch below reads or skips exactly `length` bytes. This check runs before any of
    // them, so none of them can run past the chunk.
    if (length > chunk.remaining())
        fail("Damaged MIDI meta-event length.");
    switch (type)
    {
        case 0x03:
            if (length > maximumTrackNameBytes)
                fail("MIDI track name exceeds 64 KiB.");
            events.trackName(chunk.readBytes(length));
            return;
        case 0x06:
            chunk.skip(length);
            events.marker();
            return;
        case 0x21:
            if (length != 1)
                fail("Damaged MIDI port-prefix event.");
            events.port(chunk.readByte());
            return;
        case 0x2F:
            // End of Track must be empty and must end the chunk. Bytes after it are refused
            // instead of ignored.
            if (length != 0 || !chunk.atEnd())
                fail("Damaged MIDI: invalid end-of-track event or trailing events.");
            endOfTrack = true;
            return;
        case 0x51:
        {
            if (length != 3)
                fail("Damaged MIDI tempo event.");
            const auto bytes = chunk.readBytes(3);
            std::uint32_t microseconds = 0;
            // The tempo is three big-endian bytes. For example, 07 A1 20 gives 0x07A120 = 500,000
            // microseconds per quarter note.
            for (const char byte : bytes)
                microseconds = (microseconds << 8) | static_cast<std::uint8_t>(byte);
            if (microseconds == 0)
                fail("Damaged MIDI tempo event.");
            events.tempo(microseconds);
            return;
        }
        case 0x58:
        {
            if (length != 4)
                fail("Damaged MIDI meter event.");
            const auto bytes = chunk.readBytes(4);
            // Only the numerator and the power-of-two exponent of the denominator are passed on;
            // the clocks byte and the 32nd-notes byte are read but dropped.
            events.timeSignature(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]));
            return;
        }
        case 0x59:
            if (length != 2)
                fail("Damaged MIDI key event.");
            chunk.skip(length);
            events.keySignature();
            return;
        default: // texts, channel prefix, SMPTE offset, sequencer data, undefined types
            chunk.skip(length);
            return;
    }
}

// The reader is taken by value and holds only this chunk's bytes, so atEnd() marks the chunk's
// end, not the file's.
void readTrackChunk(MidiByteReader chunk, MidiFileEvents& events)
{
    // Running status starts empty in each chunk, so a chunk cannot open with a data byte.
    std::uint8_t runningStatus = noRunningStatus;
    bool endOfTrack = false;
    while (!chunk.atEnd())
    {
        // beforeEvent comes before the delta time is read, so the receiver sees each event's start
        // before any of its bytes.
        events.beforeEvent();
        events.advance(chunk.readVariableLength());
        // A delta time must be followed by a status or data byte.
        if (chunk.atEnd())
            fail("Damaged MIDI: unexpected end of chunk.");

        std::uint8_t status = chunk.readByte();
        if (status < 0x80)
        {
            if (!isChannelStatus(runningStatus))
                fail("Damaged MIDI: running status has no channel status.");
            // A data byte in status position reuses the last channel status. The byte is put back
            // so that readDataByte reads it as data1.
            chunk.putBack();
            status = runningStatus;
        }

        if (status == metaStatus)
        {
            // Meta and system-exclusive events cancel running status, so a data byte after one of
            // them is refused.
            runningStatus = noRunningStatus;
            readMetaEvent(chunk, events, endOfTrack);
            if (endOfTrack)
                break;
        }
        else if (status == systemExclusiveStatus || status == systemExclusiveContinuation)
        {
            runningStatus = noRunningStatus;
            // The payload of a system-exclusive event (F0 or F7) is skipped unread. Only the fact
            // that the event happened is reported.
            chunk.skip(chunk.readVariableLength());
            events.systemExclusive();
        }
        else if (!isChannelStatus(status))
        {
            fail("Unsupported or damaged MIDI system event.");
        }
        else
        {
            runningStatus = status;
            const auto data1 = readDataByte(chunk);
            const auto kind = status & 0xF0;
            // Program change (0xCn) and channel pressure (0xDn) carry one data byte. Every other
            // channel kind carries two.
            const std::uint8_t data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : readDataByte(chunk);
            events.channelEvent(status, data1, data2);
        }
    }
    // A chunk that runs out without End of Track is refused, and endTrack is never called for it.
    if (!endOfTrack)
        fail("Damaged MIDI: track is missing its end-of-track event.");
    events.endTrack();
}

} // namespace

void readStandardMidiFile(std::string_view bytes, MidiFileEvents& events)
{
    MidiByteReader file(bytes);
    if (file.readBytes(4) != "MThd")
        fail("This is not a Standard MIDI File (missing MThd header).");
    const auto headerLength = file.readUint32();
    // The header must hold at least the three 16-bit fields and must fit in the file. A longer
    // header is allowed, and its extra bytes are skipped below.
    if (headerLength < headerFieldBytes || headerLength > file.remaining())
        fail("Damaged MIDI header length.");

    MidiFileHeader header;
    header.format = file.readUint16();
    header.trackCount = file.readUint16();
    header.division = file.readUint16();
    // Format 0 needs exactly one track. Format 1 allows 1 to 1024 tracks, which bounds the loop
    // below.
    if (header.format > 1 || header.trackCount < 1 || header.trackCount > maximumTrackCount ||
        (header.format == 0 && header.trackCount != 1))
        fail("Only MIDI format 0 and 1 with 1–1024 tracks are supported.");
    // A division with bit 15 set is SMPTE timing. Zero would give no ticks per quarter note, so
    // both are refused before the receiver sees the header.
    if (header.division == 0 || (header.division & 0x8000u) != 0)
        fail("SMPTE-timed MIDI is not supported. Export from the source using ticks per quarter note.");
    file.skip(headerLength - headerFieldBytes);
    events.header(header);

    for (int track = 0; track < header.trackCount; ++track)
    {
        if (file.readBytes(4) != "MTrk")
            fail("Damaged MIDI: expected a track chunk.");
        const auto length = file.readUint32();
        // The declared length must fit in what is left of the file before the chunk's bytes are
        // taken.
        if (length > file.remaining())
            fail("Damaged MIDI: truncated track chunk.");
        events.beginTrack(track);
        readTrackChunk(MidiByteReader(file.readBytes(length)), events);
    }
    // The file must end with the last declared track, and endFile is sent only when it does.
    if (!file.atEnd())
        fail("Damaged MIDI: unexpected bytes after declared tracks.");
    events.endFile();
}

} // namespace quillvane
