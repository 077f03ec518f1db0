// The Steps sample drop checks in-process, on a virtual display: they pass on a headless
// Workspace and leave no fixture behind, write their review image only where asked, refuse a
// Workspace that is not headless and fail with their own sentence when the image folder cannot
// be made.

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

class SampleDropChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    // The check's failure text on a fresh Workspace, or empty after a pass.
    static std::string run(bool headless)
    {
        Workspace workspace(headless);
        waitForWorkspaceJob(workspace);
        workspace.stopTimer();
        try
        {
            runSampleDropChecks(workspace);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }

    // No fixture folder of the check is left (the user's shared media folder may stay).
    [[nodiscard]] bool fixturesRemoved() const
    {
        bool removed = true;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            if (!entry.path().filename().string().starts_with("quillvane-media-"))
            {
                ADD_FAILURE() << "left behind: " << entry.path();
                removed = false;
            }
        return removed;
    }
};

// The review image goes to build/ui-shots/selfcheck-sample-drops, where a person can look at it.
TEST_F(SampleDropChecksTest, PassesWritesTheReviewImageAndLeavesNoFixture)
{
    const std::filesystem::path folder =
        std::filesystem::path(QUILLVANE_UI_SHOTS_DIR) / "selfcheck-sample-drops";
    std::filesystem::remove_all(folder);
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", folder.string() };
    ASSERT_EQ(run(true), "");
    const juce::Image image =
        juce::ImageFileFormat::loadFrom(juce::File((folder / "sample-kit-browser.png").string()));
    EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 1'024, 640));
    EXPECT_TRUE(fixturesRemoved());
}

TEST_F(SampleDropChecksTest, RefusesAWorkspaceThatIsNotHeadless)
{
    EXPECT_EQ(run(false), "Sample drop checks require an isolated test workspace.");
    EXPECT_TRUE(fixturesRemoved());
}

TEST_F(SampleDropChecksTest, FailsWhenTheReviewFolderCannotBeMade)
{
    const auto file = scratch.path() / "file";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", (file / "shots").string() };
    EXPECT_EQ(run(true), "Could not create the sample kit review directory.");
    std::filesystem::remove(file);
    EXPECT_TRUE(fixturesRemoved());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
