/*
 * Builds the byte-level pieces of a Standard MIDI File: variable-length quantities, big-endian
 * integers, chunks, meta events and whole track chunks. serializeMidiTrack turns events that are
 * already in final order into delta times through appendVariableLength and closes them with End of
 * Track. Callers wrap its output with appendChunk.
 */
#include "delivery/midi/MidiFileEncoding.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::uint64_t variableLengthLimit = std::uint64_t { 1 } << 28;
constexpr std::int64_t largestTempoMicroseconds = 0xFFFFFF;

} // namespace

void appendVariableLength(MidiBytes& bytes, std::uint64_t value)
{
    if (value >= variableLengthLimit)
        throw std::runtime_error("MIDI delta time exceeds the four-byte limit.");
    // Seven-bit groups are collected least significant first, then emitted most significant first
    // with 0x80 set on all but the last: 200 gives 0x81 0x48, and 0 gives 0x00. The 2^28 limit
    // keeps count within the four slots.
    std::uint8_t groups[4];
    int count = 0;
    do
    {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        bytes.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    bytes.push_back(groups[0]);
}

void appendUint16BigEndian(MidiBytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void appendChunk(MidiBytes& bytes, std::string_view tag, const MidiBytes& data)
{
    if (tag.size() != 4)
        throw std::logic_error("MIDI chunk tags have four letters.");
    if (data.size() > 0xFFFFFFFFu)
        throw std::runtime_error("MIDI chunk exceeds the 4 GiB chunk limit.");
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    const auto length = static_cast<std::uint32_t>(data.size());
    // The length goes out big-endian: 6 gives 00 00 00 06.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>((length >> shift) & 0xFF));
    bytes.insert(bytes.end(), data.begin(), data.end());
}

MidiBytes makeMetaEvent(std::uint8_t type, const MidiBytes& data)
{
    MidiBytes event { 0xFF, type };
    appendVariableLength(event, data.size());
    event.insert(event.end(), data.begin(), data.end());
    return event;
}

MidiBytes makeTextMetaEvent(std::uint8_t type, std::string_view text)
{
    return makeMetaEvent(type, MidiBytes(text.begin(), text.end()));
}

MidiBytes makeTempoMetaEvent(double bpm)
{
    const double microseconds = 60'000'000.0 / bpm;
    // The range is written as a negation so that NaN, the infinity from bpm 0 and negative results
    // are all refused. The bounds make llround land in 1..0xFFFFFF. For example, 120 BPM gives
    // 500000, bytes 07 A1 20.
    if (!(microseconds >= 0.5 && microseconds < largestTempoMicroseconds + 0.5))
        throw std::runtime_error("MIDI tempo cannot be stated in a tempo event.");
    const auto t = std::llround(microseconds);
    return makeMetaEvent(0x51,
                         { static_cast<std::uint8_t>((t >> 16) & 0xFF),
                           static_cast<std::uint8_t>((t >> 8) & 0xFF), static_cast<std::uint8_t>(t & 0xFF) });
}

MidiBytes serializeMidiTrack(const std::vector<MidiExportEvent>& events, std::int64_t endTick)
{
    MidiBytes data;
    // Reserves four delta bytes per event plus that event's bytes, an estimate that spares most
    // reallocations.
    std::size_t size = 4;
    for (const auto& event : events)
        size += 4 + event.bytes.size();
    data.reserve(size);
    std::int64_t previous = 0;
    for (const auto& event : events)
    {
        // previous starts at 0, so a negative tick is refused too. Events at 0 and 480 with an end
        // of 960 give deltas 0, 480 and 480 before FF 2F 00.
        if (event.tick < previous || event.tick > endTick)
            throw std::runtime_error("MIDI event outside declared range.");
        appendVariableLength(data, static_cast<std::uint64_t>(event.tick - previous));
        data.insert(data.end(), event.bytes.begin(), event.bytes.end());
        previous = event.tick;
    }
    if (endTick < previous)
        throw std::runtime_error("MIDI event outside declared range.");
    appendVariableLength(data, static_cast<std::uint64_t>(endTick - previous));
    data.insert(data.end(), { 0xFF, 0x2F, 0x00 });
    return data;
}

} // namespace quillvane
