// The self-checks' accessibility probe on controls shown on the display, where JUCE gives them
// their accessibility handlers.

#include "workspace/core/SelfCheckProbes.h"

#include "support/ui/UiTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class SelfCheckProbesWindowTest : public ::testing::Test
{
protected:
    // Keeps JUCE's GUI and message system alive for each test, which a shown window needs.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(SelfCheckProbesWindowTest, AccessibleToggleStatesAreReadFromTheHandler)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    juce::Component content;
    content.setSize(200, 100);
    juce::ToggleButton toggle("Loop");
    juce::TextButton plain("Play");
    juce::Component silent;
    silent.setName("Mystery knob");
    // With accessibility off, the component gets no handler even when shown, so the probe has
    // nothing to read.
    silent.setAccessible(false);
    int y = 0;
    // Stacks the three controls 80 by 24 at 30 px steps inside the content.
    for (juce::Component* child : std::initializer_list<juce::Component*> { &toggle, &plain, &silent })
    {
        child->setBounds(0, y, 80, 24);
        y += 30;
        content.addAndMakeVisible(child);
    }
    tests::ui::ShownWindow window(content);
    tests::ui::dispatchPendingMessages();

    EXPECT_TRUE(accessibleToggleStateIs(toggle, false));
    EXPECT_FALSE(accessibleToggleStateIs(toggle, true));
    toggle.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(accessibleToggleStateIs(toggle, true));
    // A plain text button cannot be checked, so the probe reports false even for the unchecked
    // state.
    EXPECT_FALSE(accessibleToggleStateIs(plain, false)) << "a button that cannot be checked";
    try
    {
        (void)accessibleToggleStateIs(silent, false);
        // Reaching this line means the probe returned instead of throwing for a control without a
        // handler.
        FAIL() << "no throw";
    }
    catch (const std::runtime_error& error)
    {
        // The error message names the control, so the probe builds it from the component's name.
        EXPECT_STREQ(error.what(), "A native panel control has no accessibility handler: Mystery knob");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
