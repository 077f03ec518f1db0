// Recording Setup without a window: its layout, the texts it shows while the settings resolve or
// are refused, and what Apply, Return and Escape do.

#include "workspace/recording/RecordingSetupPanel.h"
#include "workspace/recording/RecordingPlanBounds.h"

#include "recording/plan/RecordingPlan.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The panel is given this project identity. Default settings belong to another project, so the
// panel shows defaults, and the applied settings carry 8.
constexpr std::uint64_t project = 8;

// Only the bar count is set. At 3,840 ticks per bar, eight bars end at tick 30,720, which is the
// timeline range the fixture passes.
Song eightBars()
{
    Song song;
    song.arrangementBars = 8;
    return song;
}

// Searches only the panel's direct children, by name and type. On a miss it records a failure and
// then throws, so it never returns a dangling reference.
template <typename Type>
Type& child(juce::Component& panel, const juce::String& name)
{
    for (juce::Component* component : panel.getChildren())
        if (component->getName() == name)
            if (auto* typed = dynamic_cast<Type*>(component))
                return *typed;
    ADD_FAILURE() << "no child named " << name;
    throw std::runtime_error("missing child");
}

// Text editors report changes, Return and Escape through posted messages, as JUCE delivers them.
void settle()
{
    // 20 ms is enough for the posted editor messages to be delivered before anything is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Finds a label by its text, for labels that carry no name.
juce::Label& labelWithText(juce::Component& panel, const juce::String& text)
{
    for (juce::Component* component : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(component); label != nullptr && label->getText() == text)
            return *label;
    ADD_FAILURE() << "no label reading " << text;
    throw std::runtime_error("missing label");
}

// gui, applied and cancels are declared before panel. JUCE is therefore initialised before the
// panel is built, and the panel is destroyed first while the callback targets it captures through
// this are still alive.
struct SetupFixture
{
    // The arguments are the song, the settings, the project, 0, the whole eight-bar range, the
    // optional timeline selection, an apply callback that records each choice, a cancel counter
    // and the Loop state.
    explicit SetupFixture(RecordingSettings settings = {}, bool loopOn = false,
                          std::optional<TimelineLoopRange> selection = std::nullopt)
        : panel(
              eightBars(), settings, project, 0, TimelineLoopRange { 0, 30'720 }, selection,
              [this](const RecordingSettings& chosen) { applied.push_back(chosen); }, [this] { ++cancels; },
              loopOn)
    {
    }

    juce::Label& summary() { return child<juce::Label>(panel, "Resolved recording range"); }
    juce::Label& error() { return child<juce::Label>(panel, "Recording setup error"); }
    juce::TextEditor& punchIn() { return child<juce::TextEditor>(panel, "Punch in, bar beat tick"); }
    juce::TextEditor& passes()
    {
        return child<juce::TextEditor>(panel, "Maximum recording passes, 1 through 256");
    }
    juce::Button& punchToggle() { return child<juce::Button>(panel, "Enable punch recording"); }
    juce::Button& applyButton() { return child<juce::Button>(panel, "Apply recording setup"); }

    const juce::ScopedJuceInitialiser_GUI gui;
    std::vector<RecordingSettings> applied;
    int cancels = 0;
    RecordingSetupPanel panel;
};

TEST(RecordingSetupPanelTest, LaysOutItsRowsAndShowsTheRangeRecordWillCapture)
{
    SetupFixture setup;
    RecordingSetupPanel& panel = setup.panel;
    EXPECT_EQ(panel.getName(), "Recording Setup");
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 600, 414));
    EXPECT_TRUE(panel.getWantsKeyboardFocus());

    EXPECT_EQ(setup.summary().getY(), 214);
    EXPECT_EQ(labelWithText(panel, "Punch in: bar.beat.tick").getBounds(),
              juce::Rectangle<int>(16, 112, 276, 24));
    EXPECT_EQ(labelWithText(panel, "Punch out: exclusive").getBounds(),
              juce::Rectangle<int>(300, 112, 284, 24));
    EXPECT_EQ(setup.passes().getBounds(), juce::Rectangle<int>(514, 16, 70, 30));
    EXPECT_EQ(setup.error().getBounds(), juce::Rectangle<int>(16, 318, 568, 46));
    EXPECT_EQ(setup.applyButton().getBounds(), juce::Rectangle<int>(472, 368, 112, 30));
    EXPECT_EQ(child<juce::Button>(panel, "Cancel recording setup").getBounds(),
              juce::Rectangle<int>(374, 368, 90, 30));
    const juce::Label& help = labelWithText(
        panel,
        "The main Loop button controls repeated recording passes. Set the timeline loop, turn Loop on, arm "
        "the tracks, then press Record. Choose a pass limit here for the next loop recording. Punch-out is "
        "exclusive; punch must fit inside an enabled loop.");
    EXPECT_EQ(help.getY(), 256);
    EXPECT_EQ(help.getMinimumHorizontalScale(), 1.0f);

    // The range end of 30,720 ticks is shown as the exclusive position 9.1.0.
    EXPECT_EQ(setup.summary().getText(), "Capture 1.1.0 to 9.1.0 | one take");
    EXPECT_EQ(child<juce::Label>(panel, "Main Loop state and timeline range").getText(),
              "Main Loop is off. Timeline range: 1.1.0 to 9.1.0");
    // Settings of another project start from that project's defaults.
    EXPECT_EQ(setup.punchIn().getText(), "1.1.0");
    // The default punch out of tick 3,840 is the end of the first bar.
    EXPECT_EQ(child<juce::TextEditor>(panel, "Exclusive punch out, bar beat tick").getText(), "2.1.0");
    EXPECT_EQ(setup.passes().getText(), "256");
    // The punch fields stay disabled while punch is off. The selection button is disabled because
    // no selection was given.
    EXPECT_FALSE(setup.punchIn().isEnabled());
    EXPECT_FALSE(child<juce::Button>(panel, "Use timeline selection for punch").isEnabled());
    EXPECT_TRUE(child<juce::Button>(panel, "Use timeline loop for punch").isEnabled());
    EXPECT_TRUE(setup.applyButton().isEnabled());
    EXPECT_EQ(setup.passes().getExplicitFocusOrder(), 1);
    EXPECT_EQ(setup.applyButton().getExplicitFocusOrder(), 7);
}

TEST(RecordingSetupPanelTest, ARefusalShowsItsTextDisablesApplyAndLeavesReturnUnconsumed)
{
    SetupFixture setup;
    setup.punchToggle().setToggleState(true, juce::sendNotificationSync);
    setup.punchIn().setText("1..2", true);
    settle();
    EXPECT_EQ(setup.summary().getText(), "Recording setup needs attention.");
    EXPECT_EQ(setup.error().getText(), "Enter a numeric recording position.");
    EXPECT_EQ(setup.error().getTooltip(), "Enter a numeric recording position.");
    EXPECT_FALSE(setup.applyButton().isEnabled());
    // readSettings throws invalid_argument while a field cannot be read.
    EXPECT_THROW((void)setup.panel.readSettings(), std::invalid_argument);

    // While the settings are refused, Return is not consumed. Plain Escape is consumed and
    // cancels, but Shift+Escape is not consumed.
    EXPECT_FALSE(setup.panel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(setup.panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(setup.panel.keyPressed(
        juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(setup.applied.empty());
    EXPECT_EQ(setup.cancels, 1);

    // With punch off, the unreadable punch field no longer matters.
    setup.punchToggle().setToggleState(false, juce::sendNotificationSync);
    EXPECT_TRUE(setup.applyButton().isEnabled());
    EXPECT_EQ(setup.error().getText(), "");
    EXPECT_TRUE(setup.panel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_EQ(setup.applied.size(), 1u);
    // With punch off, the default punch of 0 to 3,840 and the default 256 passes are applied.
    EXPECT_EQ(setup.applied.front(), (RecordingSettings { project, false, false, 0, 3'840, 256 }));
}

TEST(RecordingSetupPanelTest, LoopPassesAndPunchRangeResolveAsRecordWould)
{
    // The selection from 7,680 to 11,520 covers bar 3 (7,680 / 3,840 = 2, so it starts at 3.1.0)
    // and ends at 4.1.0.
    SetupFixture setup(RecordingSettings { project, false, false, 0, 3'840, 4 }, true,
                       TimelineLoopRange { 7'680, 11'520 });
    EXPECT_EQ(child<juce::Label>(setup.panel, "Main Loop state and timeline range").getText(),
              "Main Loop is on: 1.1.0 to 9.1.0");
    EXPECT_EQ(setup.summary().getText(), "Capture 1.1.0 to 9.1.0 | up to 4 passes");

    // Clicking this copies the selection into the punch fields and also turns punch on.
    child<juce::Button>(setup.panel, "Use timeline selection for punch").triggerClick();
    settle();
    EXPECT_TRUE(setup.punchToggle().getToggleState());
    EXPECT_EQ(setup.punchIn().getText(), "3.1.0");
    EXPECT_EQ(setup.summary().getText(), "Capture 3.1.0 to 4.1.0 | up to 4 passes");

    // 450 is outside the range of 1 to 256, so it is refused.
    setup.passes().setText("450", true);

    settle();
    EXPECT_EQ(setup.error().getText(), "Choose between 1 and 256 recording passes.");
    setup.passes().setText("12", true);
    settle();

    // Return in an editor applies; Escape in one cancels.
    setup.punchIn().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    ASSERT_EQ(setup.applied.size(), 1u);
    // The selection ticks and the corrected pass count of 12 are the values applied.
    EXPECT_EQ(setup.applied.front(), (RecordingSettings { project, true, true, 7'680, 11'520, 12 }));
    setup.punchIn().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    settle();
    EXPECT_EQ(setup.cancels, 1);
}

TEST(RecordingSetupPanelTest, AnApplyCallbackThatRefusesShowsItsText)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    RecordingSetupPanel panel(
        eightBars(), {}, project, 0, TimelineLoopRange { 0, 30'720 }, std::nullopt,
        [](const RecordingSettings&) { throw std::runtime_error("Stop the recording first."); }, nullptr,
        false);
    // An exception thrown by the apply callback is caught, and its message is shown in the error
    // label.
    panel.apply();
    EXPECT_EQ(child<juce::Label>(panel, "Recording setup error").getText(), "Stop the recording first.");
    EXPECT_TRUE(
        panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); // no cancel callback: still consumed
}

TEST(RecordingPlanBoundsTest, EnginesReceiveThePlanWithEveryTakeEndingByItself)
{
    // The bounds keep the plan's first seven values, but boundedTake is true even though the
    // plan's eighth value is false.
    RecordingPlan plan { true, true, 7'680, 11'520, 3'840, 15'360, 3, false, 3'840, 7'680, 11'520 };
    EXPECT_EQ(recordingBounds(plan), (RecordingBounds { true, true, 7'680, 11'520, 3'840, 15'360, 3, true }));
    // A MIDI-only take without punch or loop ends at the arrangement end too.
    plan = RecordingPlan {};
    plan.unbounded = true;
    EXPECT_TRUE(recordingBounds(plan).boundedTake);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
