// The Steps producer check in-process, on a virtual display: it refuses a Workspace that is not
// headless before touching it, and on a headless one its navigation and beat programming hold
// until the part that is not built yet, with its window gone afterwards.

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

class StepsProducerChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;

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

TEST_F(StepsProducerChecksTest, NavigatesAndProgramsTheBeatUpToTheUnbuiltEditingPart)
{
    const auto folder = scratch.path() / "shots";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", folder.string() };
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(run(workspace), "The Steps producer editing self-check is not built yet.");
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(workspace.getParentComponent(), nullptr);
    for (const char* name :
         { "producer-view-1-bars.png", "producer-view-64-bars.png", "producer-view-overview.png" })
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
}

TEST_F(StepsProducerChecksTest, RefusesAWorkspaceThatIsNotHeadless)
{
    Workspace workspace(false);
    waitForWorkspaceJob(workspace);
    workspace.stopTimer();
    const Song before = workspace.documentSession.song();
    EXPECT_EQ(run(workspace), "Producer Steps checks require an isolated test workspace.");
    EXPECT_TRUE(workspace.documentSession.song() == before);
}

TEST_F(StepsProducerChecksTest, RefusesAReviewFolderBelowARegularFile)
{
    const auto file = scratch.path() / "file";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable images { "QUILLVANE_REVIEW_OUTPUT", (file / "shots").string() };
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(run(workspace), "Could not create the producer review output directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
