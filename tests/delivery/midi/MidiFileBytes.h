#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::test
{

// Small builders for Standard MIDI File bytes, written independently of any writer under test,
// so a fixture states exactly the bytes it feeds the reader.

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

inline std::string uint16(std::uint32_t value)
{
    return bytes({ static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF) });
}

inline std::string uint32(std::uint32_t value)
{
    return uint16(value >> 16) + uint16(value & 0xFFFF);
}

// Shortest variable-length form; values of 2^28 or more are a mistake in the fixture.
inline std::string vlq(std::uint32_t value)
{
    if (value >= (1u << 28))
        throw std::logic_error("vlq fixture value too large");
    std::string out(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

inline std::string chunk(std::string_view tag, std::string_view data)
{
    return std::string(tag) + uint32(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

inline std::string header(int format, int trackCount, int division)
{
    return chunk("MThd", uint16(static_cast<std::uint32_t>(format)) +
                             uint16(static_cast<std::uint32_t>(trackCount)) +
                             uint16(static_cast<std::uint32_t>(division)));
}

// One event: its delta time and its bytes.
inline std::string event(std::uint32_t delta, std::initializer_list<int> data)
{
    return vlq(delta) + bytes(data);
}

inline std::string meta(std::uint32_t delta, int type, std::string_view data)
{
    return vlq(delta) + bytes({ 0xFF, type }) + vlq(static_cast<std::uint32_t>(data.size())) +
           std::string(data);
}

inline std::string noteOn(std::uint32_t delta, int channel, int pitch, int velocity = 100)
{
    return event(delta, { 0x90 | channel, pitch, velocity });
}

inline std::string noteOff(std::uint32_t delta, int channel, int pitch)
{
    return event(delta, { 0x80 | channel, pitch, 0 });
}

inline std::string trackName(std::string_view name)
{
    return meta(0, 0x03, name);
}

inline std::string tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
{
    return meta(delta, 0x51, uint32(microsecondsPerQuarter).substr(1));
}

inline std::string endOfTrack(std::uint32_t delta = 0)
{
    return meta(delta, 0x2F, "");
}

// A track chunk of the events followed by End of Track (after `endDelta`).
inline std::string track(const std::vector<std::string>& events, std::uint32_t endDelta = 0)
{
    std::string data;
    for (const auto& item : events)
        data += item;
    return chunk("MTrk", data + endOfTrack(endDelta));
}

// A whole file: header and the given track chunks (format 0 for one chunk, else 1).
inline std::string midiFile(const std::vector<std::string>& trackChunks, int division = 960)
{
    std::string file =
        header(trackChunks.size() == 1 ? 0 : 1, static_cast<int>(trackChunks.size()), division);
    for (const auto& item : trackChunks)
        file += item;
    return file;
}

} // namespace quillvane::test
