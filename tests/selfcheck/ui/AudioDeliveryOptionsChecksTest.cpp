// The audio delivery options checks in-process, on a virtual display (the MIDI export's replace
// review they end with shows its prompt): every step holds; the capture is written only when
// asked, replaces an older file and refuses a folder that does not exist.

#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class AudioDeliveryOptionsChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    static std::string run()
    {
        try
        {
            runAudioDeliveryOptionsChecks();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }
};

TEST_F(AudioDeliveryOptionsChecksTest, EveryChoiceReachesRequestPlanAndSongAndTheReplaceReviewHolds)
{
    const tests::ScopedEnvironmentVariable capture { "QUILLVANE_BOUNCE_OPTIONS_CAPTURE", "" };
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(AudioDeliveryOptionsChecksTest, TheCaptureReplacesALargerOldFileWithThePicture)
{
    const auto file = scratch.path() / "bounce-options.png";
    std::ofstream(file, std::ios::binary) << std::string(2'000'000, 'x');
    const tests::ScopedEnvironmentVariable capture { "QUILLVANE_BOUNCE_OPTIONS_CAPTURE", file.string() };
    EXPECT_EQ(run(), "");
    EXPECT_LT(std::filesystem::file_size(file), 2'000'000U);
    const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(file.string()));
    EXPECT_TRUE(image.isValid());
    EXPECT_GE(image.getWidth(), 520);
    // Kept under build/ui-shots for a person to look at.
    const std::filesystem::path shots(QUILLVANE_UI_SHOTS_DIR);
    std::filesystem::create_directories(shots);
    std::filesystem::copy_file(file, shots / "selfcheck-bounce-options.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(AudioDeliveryOptionsChecksTest, ACaptureInAMissingFolderIsRefused)
{
    const auto file = scratch.path() / "missing" / "bounce-options.png";
    const tests::ScopedEnvironmentVariable capture { "QUILLVANE_BOUNCE_OPTIONS_CAPTURE", file.string() };
    EXPECT_EQ(run(), "Could not open bounce options capture file.");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
