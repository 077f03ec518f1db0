// The Piano actions check in-process, on a virtual display: its dialogs and warning boxes are real
// asynchronous windows; it passes, leaves none of them open and closes the floating Piano's window.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class PianoActionsChecksTest : public tests::WorkspaceTest
{
};

TEST_F(PianoActionsChecksTest, PassesAndLeavesNoDialogOrWindowOpen)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    try
    {
        runPianoActionsChecks();
    }
    catch (const std::runtime_error& error)
    {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
