/*
 * Checks the 64 MiB size limit of importMidiFile. One valid file is padded to exactly the limit
 * and another to one byte over. fileFailure turns a refusal into its message and a success into
 * "accepted", so all three outcomes compare as strings.
 */
#include "MidiFileBytes.h"
#include "MidiImportTestSupport.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::string fileFailure(const std::filesystem::path& path)
{
    // Only runtime_error is caught; any other exception fails the test.
    try
    {
        (void)importMidiFile(path);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST(MidiImportFile, ReadsFilesOfUpTo64MiB)
{
    tests::TemporaryDirectory folder;
    const auto valid = test::midiFile({ test::track({ test::noteOn(0, 0, 60), test::noteOff(10, 0, 60) }) });

    // A valid file padded to exactly 64 MiB is read whole (and then refused for its trailing bytes).
    tests::writeTestFile(folder / "limit.mid", valid);
    // 64u << 20 is 67,108,864 bytes. resize_file pads with zero bytes, which the reader finds
    // after the declared tracks.
    std::filesystem::resize_file(folder / "limit.mid", 64u << 20);
    tests::writeTestFile(folder / "over.mid", valid);
    std::filesystem::resize_file(folder / "over.mid", (64u << 20) + 1);
    tests::writeTestFile(folder / "song.mid", valid);

    EXPECT_EQ(fileFailure(folder / "song.mid"), "accepted");
    EXPECT_EQ(fileFailure(folder / "limit.mid"), "Damaged MIDI: unexpected bytes after declared tracks.");
    EXPECT_EQ(fileFailure(folder / "over.mid"), "File exceeds the 64 MiB safety limit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
