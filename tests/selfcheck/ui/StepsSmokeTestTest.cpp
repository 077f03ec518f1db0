// The Steps smoke check in-process, on a virtual display (it puts a Workspace on the desktop to
// follow the playhead and waits for a real warning box): it passes on a headless Workspace,
// refuses any other, gives the warning-box flag back whatever happens, and writes its four
// review images only where it is asked to.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class StepsSmokeTestTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    // The check's failure text on a fresh headless Workspace whose warning-box flag starts at
    // `flag`, or empty after a pass; `flagAfter` receives the flag as the check left it.
    std::string run(bool flag, bool& flagAfter)
    {
        Workspace workspace(true);
        waitForWorkspaceJob(workspace);
        workspace.stopTimer();
        workspace.showDialogsWhenHeadless = flag;
        std::string failure;
        try
        {
            runChannelRackSmokeTest(workspace);
        }
        catch (const std::runtime_error& error)
        {
            failure = error.what();
        }
        flagAfter = workspace.showDialogsWhenHeadless;
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        return failure;
    }

    static juce::Rectangle<int> imageSize(const std::filesystem::path& file)
    {
        const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(file.string()));
        return image.getBounds();
    }
};

TEST_F(StepsSmokeTestTest, PassesWithoutImagesAndGivesTheWarningFlagBack)
{
    const tests::ScopedEnvironmentVariable noImages { "QUILLVANE_REVIEW_OUTPUT", "" };
    bool flagAfter = true;
    EXPECT_EQ(run(false, flagAfter), "");
    EXPECT_FALSE(flagAfter);
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillvane-steps-")) << entry.path();
}

TEST_F(StepsSmokeTestTest, CreatesTheImageFolderAndReplacesALargerOldImage)
{
    const auto folder = scratch.path() / "missing" / "shots";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", folder.string() };
    bool flagAfter = false;
    ASSERT_EQ(run(true, flagAfter), "");
    EXPECT_TRUE(flagAfter);
    EXPECT_EQ(imageSize(folder / "steps-bar8.png"), juce::Rectangle<int>(0, 0, 1'100, 400));
    EXPECT_EQ(imageSize(folder / "steps-small-edit-range.png"), juce::Rectangle<int>(0, 0, 600, 350));
    EXPECT_EQ(imageSize(folder / "steps-overview.png"), juce::Rectangle<int>(0, 0, 1'100, 400));
    EXPECT_EQ(imageSize(folder / "steps-overview64.png"), juce::Rectangle<int>(0, 0, 600, 350));

    const auto old = folder / "steps-bar8.png";
    {
        std::ofstream out(old, std::ios::binary | std::ios::trunc);
        out << std::string(4'000'000, 'x');
    }
    ASSERT_EQ(run(true, flagAfter), "");
    EXPECT_LT(std::filesystem::file_size(old), 4'000'000U);
    EXPECT_EQ(imageSize(old), juce::Rectangle<int>(0, 0, 1'100, 400));
}

// A failure part-way (the image folder cannot be made below a regular file) ends the check with
// its sentence and leaves the flag as it found it, set or not.
TEST_F(StepsSmokeTestTest, AFailureGivesTheWarningFlagBack)
{
    const auto file = scratch.path() / "file";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", (file / "shots").string() };
    for (const bool flag : { false, true })
    {
        bool flagAfter = !flag;
        EXPECT_EQ(run(flag, flagAfter), "Could not create the requested Steps review directory.");
        EXPECT_EQ(flagAfter, flag);
    }
}

TEST_F(StepsSmokeTestTest, RefusesAWorkspaceThatIsNotHeadlessWithoutTouchingItsSong)
{
    Workspace workspace(false);
    waitForWorkspaceJob(workspace);
    workspace.stopTimer();
    const Song before = workspace.documentSession.song();
    const std::size_t undo = workspace.documentSession.undoStepCount();
    try
    {
        runChannelRackSmokeTest(workspace);
        ADD_FAILURE() << "the check ran on a Workspace that is not headless";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Steps smoke checks must use an isolated test workspace.");
    }
    EXPECT_TRUE(workspace.documentSession.song() == before);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), undo);
    EXPECT_FALSE(workspace.showDialogsWhenHeadless);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
