// The drum, Piano and Steps check in-process, on a virtual display: its clicks are hit-tested in a
// real window, which is gone again afterwards, and it passes again on a second run (nothing it
// leaves behind changes the next one).

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class DrumPianoStepsChecksTest : public tests::WorkspaceTest
{
};

TEST_F(DrumPianoStepsChecksTest, PassesTwiceInItsOwnWindowAndClosesIt)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    for (int run = 0; run < 2; ++run)
    {
        try
        {
            runDrumPianoStepsChecks();
        }
        catch (const std::runtime_error& error)
        {
            ADD_FAILURE() << "run " << run << ": " << error.what();
        }
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
