// The mixed clip selection, timeline gesture and keyboard, copying and monitoring checks
// in-process, on a virtual display: each passes on the real timeline and leaves no menu or window
// open; the duplication probe names every blocker that holds, in its order.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class DesktopGestureChecksTest : public tests::WorkspaceTest
{
protected:
    static void expectPasses(const std::function<void()>& check)
    {
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        try
        {
            check();
        }
        catch (const std::runtime_error& error)
        {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    }
};

TEST_F(DesktopGestureChecksTest, MixedClipSelectionChecksPass)
{
    expectPasses(runMixedClipSelectionChecks);
}

TEST_F(DesktopGestureChecksTest, TimelineGestureChecksPass)
{
    expectPasses(runTimelineGestureChecks);
}

// Every phase passes: the keyboard, tools, track heights and clip cursors, then copying, track
// deletion under monitoring, the side keys and the Browser previews; no preview engine is left.
TEST_F(DesktopGestureChecksTest, KeyboardCopyingAndMonitoringChecksPass)
{
    expectPasses(runTrackDeletionMonitoringChecks);
}

TEST_F(DesktopGestureChecksTest, TheDuplicationProbeListsEveryBlockerInOrder)
{
    Workspace workspace(true);
    workspace.stopTimer();
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    for (int i = 0; i < 200 && (workspace.jobRunning.load() || workspace.panelSyncPending); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_NO_THROW(requireDuplicableTrack(workspace));

    workspace.fileChooserOpen = true;
    workspace.selectedTrackIndex = -1;
    try
    {
        requireDuplicableTrack(workspace);
        ADD_FAILURE() << "no blocker reported";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(
            std::string(error.what()),
            "Idle unlocked track is unavailable for duplication. Blockers: file dialog; no selected track; ");
    }
    workspace.fileChooserOpen = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
