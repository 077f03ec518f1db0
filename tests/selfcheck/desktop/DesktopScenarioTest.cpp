#include "selfcheck/desktop/DesktopScenario.h"

#include "selfcheck/harness/SyntheticPointer.h"

#include "workspace/core/StarterSong.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class DesktopScenarioTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

// The scenario's steps in the driver's order on one headless Workspace, as the driver runs them.
TEST_F(DesktopScenarioTest, InputHomeClipCommandsAndTheStaleGestureHoldOnOneWorkspace)
{
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    EXPECT_NO_THROW(runInputAndHomeChecks(workspace));
    EXPECT_EQ(workspace.audioRecorder.input(), (AudioRecorderInput { "", "", 1 }));
    EXPECT_NO_THROW(runClipCommandChecks(workspace));
    EXPECT_NO_THROW(runStaleGestureAndLoopChecks(workspace));
    waitForWorkspaceJob(workspace);
}

// What the stale-gesture step relies on: the same release on the document the gesture began on
// does edit it, so an unchanged replacement means the gesture was refused, not ignored.
TEST_F(DesktopScenarioTest, TheArmedGestureEditsTheDocumentItBeganOn)
{
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    workspace.documentSession.open(starterSong(), std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    waitForWorkspaceJob(workspace);
    armClipGesture(workspace, 5, 5);
    const Song before = workspace.documentSession.song();
    workspace.timeline->mouseUp(makeSyntheticMouseEvent(*workspace.timeline, { 120.0f, 70.0f },
                                                        { 0.0f, 70.0f }, juce::ModifierKeys()));
    waitForWorkspaceJob(workspace);
    EXPECT_FALSE(workspace.documentSession.song() == before);
}

TEST_F(DesktopScenarioTest, TheDocumentChecksPassAndLeaveNoFolder)
{
    EXPECT_NO_THROW(runDesktopDocumentChecks());
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Quillvane-smoke-")) << entry.path();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
