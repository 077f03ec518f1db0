#include "selfcheck/harness/SelfChecks.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class MixerChecksTest : public tests::WorkspaceTest
{
};

// On a virtual display: the check's window is real, and it is gone again afterwards.
TEST_F(MixerChecksTest, PassesInItsOwnWindowAndClosesIt)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_NO_THROW(runMixerChecks());
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// The check destroys send controls while one previews and cancels the Mixer's pending refresh
// before each new fixture and before its Workspace goes: messages pumped after it find nothing
// of it left to run, and a second run in the same process starts clean.
TEST_F(MixerChecksTest, LeavesNothingQueuedAndRunsAgainInTheSameProcess)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    for (int run = 0; run < 2; ++run)
    {
        EXPECT_NO_THROW(runMixerChecks()) << "run " << run;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "run " << run;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
