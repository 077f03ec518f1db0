// Recording Setup in a visible window: the mouse turns punch on and presses Apply as the display
// delivers it, a refused position disables Apply, and snapshots of both states go to
// build/ui-shots/.

#include "workspace/recording/RecordingSetupPanel.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Looks only at direct children and returns the first one with the name. It gives null when no
// child has the name or when that child is not of Type.
template <typename Type>
Type* namedChild(juce::Component& panel, const juce::String& name)
{
    for (juce::Component* component : panel.getChildren())
        if (component->getName() == name)
            return dynamic_cast<Type*>(component);
    return nullptr;
}

TEST(RecordingSetupWindowTest, PunchByMouseRefusesAnUnreadablePositionAndAppliesAReadableOne)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    Song song;
    song.arrangementBars = 8;
    std::vector<RecordingSettings> applied;
    // Every settings object passed to Apply is collected in applied, so a refused Apply can be
    // shown to leave it empty.
    RecordingSetupPanel panel(
        song, {}, 8, 0, TimelineLoopRange { 0, 30'720 }, TimelineLoopRange { 7'680, 11'520 },
        [&applied](const RecordingSettings& settings) { applied.push_back(settings); }, [] {}, false);
    tests::ui::ShownWindow window(panel);
    // Clicks and snapshots need the window to be showing, so the test waits for that first.
    ASSERT_TRUE(tests::ui::dispatchUntil([&window] { return window.isShowing(); }));
    tests::ui::dispatchPendingMessages();
    tests::ui::saveShot(tests::ui::snapshotOf(panel), "recording-setup.png");

    auto* punch = namedChild<juce::Button>(panel, "Enable punch recording");
    auto* punchIn = namedChild<juce::TextEditor>(panel, "Punch in, bar beat tick");
    auto* applyButton = namedChild<juce::Button>(panel, "Apply recording setup");
    auto* summary = namedChild<juce::Label>(panel, "Resolved recording range");
    ASSERT_TRUE(punch != nullptr && punchIn != nullptr && applyButton != nullptr && summary != nullptr);

    tests::ui::SyntheticMouse mouse;
    mouse.click(*punch);
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(punch->getToggleState());
    EXPECT_EQ(summary->getText(), "Capture 1.1.0 to 2.1.0 | one take");

    // "1..2" is not read as a position. The summary turns to an error, Apply is disabled, and a
    // click on it passes nothing to the callback.
    punchIn->setText("1..2", true);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(summary->getText(), "Recording setup needs attention.");
    EXPECT_FALSE(applyButton->isEnabled());
    tests::ui::saveShot(tests::ui::snapshotOf(panel), "recording-setup-error.png");
    mouse.click(*applyButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(applied.empty());

    // "1.3" is accepted and Apply is enabled again.
    punchIn->setText("1.3", true);
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(applyButton->isEnabled());
    mouse.click(*applyButton);
    // The test dispatches until the callback has run, rather than assuming the click applied at
    // once.
    ASSERT_TRUE(tests::ui::dispatchUntil([&applied] { return !applied.empty(); }));
    EXPECT_EQ(applied.front(), (RecordingSettings { 8, false, true, 1'920, 3'840, 256 }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
