/*
 * Runs the quick recorder self-check with TMPDIR redirected to a scratch folder and expects every
 * take file to be gone afterwards. It then drives AudioRecorder directly through its test access.
 * A restart mid-take must refuse the take, keep only the block written before it and name the
 * retained file. Sample rates outside 8–192 kHz must be refused before any take path is set.
 */
#include "selfcheck/recorder/QuickRecorderChecks.h"

#include "engine/take/AudioRecorder.h"
#include "engine/take/AudioRecorderTestAccess.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class QuickRecorderChecksTest : public ::testing::Test
{
protected:
    // Every regular file below the scratch folder (the take files land in its media folder).
    [[nodiscard]] std::vector<std::filesystem::path> filesLeft() const
    {
        // Walks every subfolder, so take files in the media folder are counted too.
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
            if (!entry.is_directory())
                files.push_back(entry.path());
        return files;
    }

    // scratch is declared before tmpdir, so TMPDIR is restored before the folder is removed.
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
    // Provides the JUCE message manager that the recorder code runs on.
    juce::ScopedJuceInitialiser_GUI messages;
};

TEST_F(QuickRecorderChecksTest, TheRecorderPassesAndEveryTakeFileIsCleanedUp)
{
    EXPECT_NO_THROW(runQuickRecorderChecks());
    EXPECT_TRUE(filesLeft().empty());
}

// What the check relies on, seen directly: an interrupted take keeps exactly its first block
// and the refusal names the file; later blocks are not written.
TEST_F(QuickRecorderChecksTest, AnInterruptedTakeKeepsItsPrefixWhereTheRefusalSays)
{
    AudioRecorder recorder;
    AudioRecorderTestAccess::Device device("Synthetic quick recorder", "Test");
    device.activeInputs.setBit(0);
    AudioRecorderTestAccess::beginTake(recorder, device);
    AudioRecorderTestAccess::deliver(recorder, 0.25f, -0.5f);
    // A restart with the same device still counts as an interruption, which the next line checks.
    AudioRecorderTestAccess::aboutToStart(recorder, &device); // an unchanged restart
    EXPECT_NE(AudioRecorderTestAccess::interruption(recorder), 0);
    // This block arrives after the interruption and must not reach the file.
    AudioRecorderTestAccess::deliver(recorder, 0.25f, -0.5f);
    const std::filesystem::path path = AudioRecorderTestAccess::takePath(recorder);
    try
    {
        (void)recorder.finishTake();
        FAIL() << "an interrupted take was accepted";
    }
    catch (const std::runtime_error& refusal)
    {
        // The refusal text has to contain the path of the file it kept.
        EXPECT_NE(std::string(refusal.what()).find("retained at: " + path.string()), std::string::npos);
    }
    // Checks that the file still holds the first block's values.
    EXPECT_NO_THROW(checkQuickTakePrefix(path, 128, 1, 0.25f, -0.5f));
    // The refused take leaves its file on disk, so the test removes it.
    std::filesystem::remove(path);
}

TEST_F(QuickRecorderChecksTest, ImpossibleRatesAreRefusedBeforeAFileExists)
{
    // 0 and 4,000 Hz fall below 8 kHz, 384,000 Hz is above 192 kHz, and NaN fails any range
    // comparison.
    for (const double rate : { 0.0, 4000.0, 384000.0, std::nan("") })
    {
        SCOPED_TRACE(rate);
        AudioRecorder recorder;
        AudioRecorderTestAccess::Device device("Synthetic quick recorder", "Test");
        device.activeInputs.setBit(0);
        try
        {
            AudioRecorderTestAccess::beginTake(recorder, device, rate);
            FAIL() << "accepted";
        }
        catch (const std::runtime_error& refusal)
        {
            EXPECT_STREQ(refusal.what(), "Choose a mono or stereo input running at 8–192 kHz.");
        }
        EXPECT_FALSE(recorder.isRecording());
        // An empty path shows the refusal came before a take file was named.
        EXPECT_TRUE(AudioRecorderTestAccess::takePath(recorder).empty());
    }
    // Checked across all four rates: no file was created.
    EXPECT_TRUE(filesLeft().empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
