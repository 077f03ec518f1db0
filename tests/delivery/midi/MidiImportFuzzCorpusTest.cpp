#include "MidiImportFuzzInput.h"

#include "support/AllocationProbe.h"
#include "support/FuzzCorpus.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The seed corpus of the MIDI import fuzz target (fuzz/delivery), replayed on every build, and
// a bounded deterministic run of mutations around it, so the reader's crash, hang and
// allocation guarantees are checked in CI even where no fuzzing compiler is installed.

std::vector<std::string> seedCorpus()
{
    return tests::readFuzzCorpus("midi-import");
}

// Most byte-level damage is caught by the chunk lengths; to reach the event reader, mutations
// usually go inside one chunk and its length is then set to match again.
struct Chunk
{
    std::string tag;
    std::string data;
};

std::vector<Chunk> split(const std::string& file)
{
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + 8 <= file.size())
    {
        std::size_t length = 0;
        for (std::size_t i = 4; i < 8; ++i)
            length = (length << 8) | static_cast<unsigned char>(file[at + i]);
        length = std::min(length, file.size() - at - 8);
        chunks.push_back({ file.substr(at, 4), file.substr(at + 8, length) });
        at += 8 + length;
    }
    return chunks;
}

std::string join(const std::vector<Chunk>& chunks)
{
    std::string file;
    for (const auto& chunk : chunks)
    {
        file += chunk.tag;
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<char>((chunk.data.size() >> shift) & 0xFF));
        file += chunk.data;
    }
    return file;
}

void mutateBytes(std::string& bytes, const std::vector<std::string>& seeds, std::mt19937& random)
{
    static const std::string tokens[] = {
        std::string("\x00", 1),
        "\x7F",
        "\x80",
        "\x81\x00",
        "\xFF\xFF\xFF\x7F",
        "\xFF\xFF\xFF\xFF\x01",
        "\x90\x3C\x64",
        "\x3C\x00",
        "\x80\x3C\x00",
        "\xB0\x07\x64",
        "\xC0\x05",
        "\xE0\x00\x40",
        "\xA0\x3C\x10",
        "\xF0\x02\x7E\xF7",
        "\xF8",
        std::string("\xFF\x2F\x00", 3),
        std::string("\xFF\x51\x03\x00\x00\x01", 6),
        "\xFF\x58\x04\x40\x06\x18\x08",
        "\xFF\x21\x01\xFF",
        "\xFF\x03\x83\xFF\x7F",
        std::string("\xFF\x03\x02\x00\xFF", 5),
    };
    const auto at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    switch (random() % 6)
    {
        case 0:
            if (at < bytes.size())
                bytes[at] = static_cast<char>(random());
            break;
        case 1:
            bytes.insert(at, tokens[random() % std::size(tokens)]);
            break;
        case 2:
            bytes.erase(at, random() % 8);
            break;
        case 3: // repeat a run of events
            bytes.insert(at, bytes.substr(at, random() % 64));
            break;
        case 4:
            bytes.resize(at);
            break;
        default:
        {
            const auto& other = seeds[random() % seeds.size()];
            const auto from = other.empty() ? 0 : random() % other.size();
            bytes.insert(at, other.substr(from, random() % 32));
            break;
        }
    }
}

std::string mutated(const std::string& seed, const std::vector<std::string>& seeds, std::mt19937& random)
{
    const auto steps = 1 + random() % 3;
    if (random() % 8 == 0)
    {
        auto file = seed;
        for (unsigned step = 0; step < steps; ++step)
            mutateBytes(file, seeds, random);
        return file;
    }
    auto chunks = split(seed);
    for (unsigned step = 0; step < steps && !chunks.empty(); ++step)
        mutateBytes(chunks[random() % chunks.size()].data, seeds, random);
    return join(chunks);
}

// The largest single allocation an import of `size` bytes may make. A note needs three bytes
// of the file (a delta and two data bytes under running status) and becomes one Note record
// in a vector that grows by doubling; nothing else in the import grows faster than the data
// it reads. The constant covers the fixed-size parts (64 tracks, the message texts).
std::size_t allocationBound(std::size_t size)
{
    return (std::size_t { 128 } << 10) + size * (2 * sizeof(Note) / 3 + 1);
}

TEST(MidiImportFuzzCorpus, EverySeedImports)
{
    const auto seeds = seedCorpus();
    ASSERT_GE(seeds.size(), 8u);
    for (const auto& seed : seeds)
        EXPECT_TRUE(test::exerciseMidiImport(seed));
}

TEST(MidiImportFuzzCorpus, BoundedMutationRunFindsNothing)
{
    const auto seeds = seedCorpus();
    std::mt19937 random(20261213);
    int accepted = 0;
    for (int run = 0; run < 200'000; ++run)
    {
        const auto input = mutated(seeds[static_cast<std::size_t>(run) % seeds.size()], seeds, random);
        tests::resetLargestAllocation();
        accepted += test::exerciseMidiImport(input) ? 1 : 0;
        const auto largest = tests::largestAllocation();
        ASSERT_LE(largest, allocationBound(input.size()))
            << "run " << run << ", " << input.size() << " bytes";
    }
    // The run must reach past the container checks, or it exercised nothing of the importer.
    EXPECT_GT(accepted, 5'000);
}

TEST(MidiImportFuzzCorpus, DenseFilesStayWithinTheAllocationBound)
{
    // 100,000 events of three bytes each under running status: open notes, controllers, bends.
    for (const std::string status : { "\x90", "\xB3", "\xEF" })
    {
        std::string events = std::string("\x00", 1) + status + "\x3C\x40";
        for (int i = 0; i < 100'000; ++i)
            events += std::string("\x01\x3C\x40", 3);
        events += std::string("\x00\xFF\x2F\x00", 4);
        std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0MTrk", 18);
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<char>((events.size() >> shift) & 0xFF));
        file += events;
        tests::resetLargestAllocation();
        EXPECT_TRUE(test::exerciseMidiImport(file));
        EXPECT_LE(tests::largestAllocation(), allocationBound(file.size()))
            << std::hex << int(status[0] & 0xFF);
    }
}

TEST(MidiImportFuzzCorpus, ClaimedLengthsDoNotReserveMemory)
{
    // Chunk, meta, name and system-exclusive lengths that claim far more than the file holds.
    const std::string eot("\x00\xFF\x2F\x00", 4);
    const std::string files[] = {
        std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0MTrk\x7F\xFF\xFF\xFF", 22) + eot,
        std::string(
            "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0MTrk\x00\x00\x00\x08\x00\xFF\x03\xFF\xFF\xFF\x7F",
            26) +
            eot,
        std::string(
            "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x03\xC0MTrk\x00\x00\x00\x08\x00\xF0\xFF\xFF\xFF\x7F\x00",
            26) +
            eot,
        std::string("MThd\x7F\xFF\xFF\xFF\x00\x00\x00\x01\x03\xC0", 14),
    };
    for (const auto& file : files)
    {
        tests::resetLargestAllocation();
        EXPECT_FALSE(test::exerciseMidiImport(file));
        EXPECT_LT(tests::largestAllocation(), std::size_t { 4096 });
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
