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

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
