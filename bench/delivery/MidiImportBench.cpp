// Import of a large Standard MIDI File: 1,000,000 channel events (500,000 notes spread over
// 16 channels, with running status where the status repeats) in one format-0 chunk, from
// memory and from a file. The goal is well under a second on one core. Items are events.

#include "delivery/midi/MidiImport.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

constexpr int noteCount = 500'000;
// Each note yields a note-on and a velocity-zero note-on that acts as its note-off.
constexpr int eventCount = 2 * noteCount;

// Writes a variable-length quantity, seven bits per byte with the most significant group first and
// 0x80 set on every byte but the last: 200 gives groups 0x48 and 0x01, written as 0x81 then 0x48.
void appendVariableLength(std::string& out, std::uint32_t value)
{
    // Four groups cover 28 bits; the only values passed here are 0 and 30, each of which fits in
    // one byte.
    char groups[4];
    int count = 0;
    // A do-while, so zero still emits one byte.
    do
    {
        groups[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<char>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

const std::string& largeFile()
{
    static const std::string file = []
    {
        std::string events;
        // Each note appends 7 bytes (3.5 per event), so reserving 8 per event covers the whole
        // body without reallocation.
        events.reserve(8 * eventCount);
        for (int i = 0; i < noteCount; ++i)
        {
            // Channels rotate, so the status byte changes from one note-on to the next; running
            // status applies only to the note-off that directly follows each note-on.
            const int channel = i % 16;
            // Pitch moves up once every 16 notes and runs 36 to 83.
            const int pitch = 36 + (i / 16) % 48;
            appendVariableLength(events, 0);
            events.push_back(static_cast<char>(0x90 | channel));
            events.push_back(static_cast<char>(pitch));
            // Velocity runs 64 to 126 and is never zero, so every first event of a pair is a real
            // note-on.
            events.push_back(static_cast<char>(64 + i % 63));
            appendVariableLength(events, 30);
            events.push_back(static_cast<char>(pitch)); // running status, velocity 0: note-off
            events.push_back(0);
        }
        // An end-of-track meta event at delta zero closes the chunk.
        events += std::string("\x00\xFF\x2F\x00", 4);
        // The explicit length of 18 keeps the embedded zero bytes; the constructor without a
        // length would stop at the first zero.
        std::string out("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0MTrk", 18);
        // The track chunk's length as four big-endian bytes, from the top byte down.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((events.size() >> shift) & 0xFF));
        return out + events;
    }();
    return file;
}

void importFromMemory(benchmark::State& state)
{
    const auto& file = largeFile();
    for (auto _ : state)
    {
        auto imported = importMidiBytes(file);
        // The 16 channels must come back as 16 tracks, or the run stops.
        if (imported.tracks.size() != 16)
            throw std::logic_error("unexpected import");
        benchmark::DoNotOptimize(imported);
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(importFromMemory)->Unit(benchmark::kMillisecond);

void importFromFile(benchmark::State& state)
{
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates the folder, so
    // folder holds the real name afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "quillvane-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("cannot make a benchmark folder");
    const auto path = std::filesystem::path(folder) / "large.mid";
    // Written once before the loop; the temporary stream is flushed and closed at the end of this
    // statement, before any import reads the file.
    std::ofstream(path, std::ios::binary)
        .write(largeFile().data(), static_cast<std::streamsize>(largeFile().size()));
    for (auto _ : state)
    {
        auto imported = importMidiFile(path);
        benchmark::DoNotOptimize(imported);
    }
    // The folder and its file are removed only after the timed loop.
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * eventCount);
}
BENCHMARK(importFromFile)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
