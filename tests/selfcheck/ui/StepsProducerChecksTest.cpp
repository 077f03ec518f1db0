// The Steps producer check in-process, on a virtual display: it refuses a Workspace that is not
// headless before touching it; on a headless one it passes, with its window gone afterwards, its
// twelve review images, packages and WAV left in a review folder, and no fixture folder left
// behind without one.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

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

// Each test gets a fresh scratch folder, which serves as the review folder's parent or as the
// temporary directory, so whatever the check writes can be inspected and is kept apart from other
// runs.
class StepsProducerChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;

    // Returns the check's failure text, or an empty string after a pass. Only std::runtime_error
    // is turned into text; any other exception still reaches the test framework.
    static std::string run(Workspace& workspace)
    {
        try
        {
            runStepsProducerChecks(workspace);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }
};

TEST_F(StepsProducerChecksTest, PassesAndLeavesItsFilesOnlyInTheReviewFolder)
{
    // The folder does not exist beforehand, so the check has to create it before the directory
    // walk below can succeed.
    const auto folder = scratch.path() / "shots";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", folder.string() };
    // The count of top-level desktop components taken before the check, so a window it opened and
    // left open shows up as a difference afterwards.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(run(workspace), "");
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    // The check must also take the Workspace back out of whatever it was placed in.
    EXPECT_EQ(workspace.getParentComponent(), nullptr);
    int pictures = 0;
    // Only top-level .png files are counted; the packages and the WAV are checked by name below.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        pictures += entry.path().extension() == ".png" ? 1 : 0;
    EXPECT_EQ(pictures, 12);
    for (const char* name : { "Steps producer beat.plvp", "Steps producer beat - Save As.plvp" })
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Steps producer beat.wav"));
}

TEST_F(StepsProducerChecksTest, PassesWithoutAReviewFolderAndRemovesItsFixtureFolder)
{
    const tests::ScopedEnvironmentVariable noImages { "QUILLVANE_REVIEW_OUTPUT", "" };
    // The loop below looks in the scratch folder for a leftover folder with the check's prefix.
    const tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(run(workspace), "");
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Quillvane-Steps-producer"))
            << entry.path();
}

TEST_F(StepsProducerChecksTest, RefusesAWorkspaceThatIsNotHeadless)
{
    Workspace workspace(false);
    waitForWorkspaceJob(workspace);
    // Stopping the timer keeps the Workspace's own timer callbacks from changing the song between
    // the snapshot and the comparison.
    workspace.stopTimer();
    const Song before = workspace.documentSession.song();
    EXPECT_EQ(run(workspace), "Producer Steps checks require an isolated test workspace.");
    // An unchanged song shows the refusal came before any edit.
    EXPECT_TRUE(workspace.documentSession.song() == before);
}

TEST_F(StepsProducerChecksTest, RefusesAReviewFolderBelowARegularFile)
{
    const auto file = scratch.path() / "file";
    // A regular file where a folder would have to be makes creating file/shots impossible.
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", (file / "shots").string() };
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(run(workspace), "Could not create the producer review output directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
