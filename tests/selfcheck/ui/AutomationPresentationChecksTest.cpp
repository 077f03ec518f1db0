// The automation presentation check in-process, on a virtual display: it passes and leaves no
// dialog open.

#include "selfcheck/harness/SelfChecks.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class AutomationPresentationChecksTest : public tests::WorkspaceTest
{
};

TEST_F(AutomationPresentationChecksTest, Passes)
{
    try
    {
        runAutomationPresentationChecks();
    }
    catch (const std::runtime_error& error)
    {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
