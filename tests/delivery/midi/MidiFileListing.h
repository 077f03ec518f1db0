/*
 * Turns the bytes of a Standard MIDI File into a text listing, so tests can compare a writer's
 * output line by line. listMidiFile reads the MThd header into "format tracks division". It then
 * walks MTrk chunks to the end of the file, summing delta times into absolute ticks and printing
 * each event's raw bytes in hex. It sizes each event only from its status byte, so it fits files
 * without running status. A short file, a bad header, a foreign chunk or an event overrunning its
 * chunk throws std::runtime_error.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::test
{

// A plain listing of a Standard MIDI File as the writer emits it (no running status), written
// independently of the reader under test: the header as "format tracks division", then per
// track chunk one line per event, "absolute-tick: HEX BYTES".
struct MidiFileListing
{
    std::string header;
    // One entry per MTrk chunk, in file order. Ticks restart at 0 in each chunk.
    std::vector<std::vector<std::string>> tracks;
};

inline MidiFileListing listMidiFile(const std::vector<std::uint8_t>& file)
{
    // A single read cursor shared by every lambda below; each one advances it past what it
    // consumed.
    std::size_t at = 0;
    const auto need = [&](std::size_t count)
    {
        if (file.size() - at < count)
            throw std::runtime_error("listing: file cut short");
    };
    // Reads count bytes big-endian, as the header fields and chunk lengths are stored; for example
    // 00 00 03 C0 gives 960.
    const auto number = [&](std::size_t count)
    {
        need(count);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = (value << 8) | file[at++];
        return value;
    };
    const auto tag = [&]
    {
        need(4);
        std::string text(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        at += 4;
        return text;
    };
    MidiFileListing listing;
    // The header length must be exactly 6; a longer header is refused rather than skipped.
    if (tag() != "MThd" || number(4) != 6)
        throw std::runtime_error("listing: bad header");
    const auto format = number(2);
    const auto count = number(2);
    const auto division = number(2);
    listing.header = std::to_string(format) + " " + std::to_string(count) + " " + std::to_string(division);
    // Every byte after the header must belong to an MTrk chunk, so trailing padding throws
    // "expected MTrk".
    while (at < file.size())
    {
        if (tag() != "MTrk")
            throw std::runtime_error("listing: expected MTrk");
        const auto end = at + number(4);
        std::vector<std::string> events;
        std::int64_t tick = 0;
        // Variable-length quantity: seven bits per byte, with the high bit set on every byte but
        // the last; for example 81 00 gives 128.
        const auto vlq = [&]
        {
            std::uint32_t value = 0;
            std::uint8_t byte = 0;
            do
            {
                need(1);
                byte = file[at++];
                value = (value << 7) | (byte & 0x7F);
            } while ((byte & 0x80) != 0);
            return value;
        };
        while (at < end)
        {
            tick += vlq();
            const auto start = at;
            const auto status = file[at++];
            if (status == 0xFF)
            {
                // A meta event skips its type byte, then its length-prefixed data, so the line
                // holds FF, type, length and data.
                ++at;
                at += vlq();
            }
            else
            {
                const auto kind = status & 0xF0;
                // Program change and channel pressure carry one data byte; every other kind here
                // is counted as two.
                at += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            }
            // Catches an event whose sizes run past the chunk's declared length.
            if (at > end)
                throw std::runtime_error("listing: event past its chunk");
            std::string line = std::to_string(tick) + ":";
            for (auto i = start; i < at; ++i)
            {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", file[i]);
                line += hex;
            }
            events.push_back(line);
        }
        listing.tracks.push_back(events);
    }
    return listing;
}

} // namespace quillvane::test
