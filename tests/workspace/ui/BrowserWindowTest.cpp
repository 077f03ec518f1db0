// The Browser in a shown Workspace on a virtual display: the factory sounds with a favourite and
// a double-clicked preview button, a listed folder, and a sound row's menu opened by a right
// click, photographed into build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture that, before each test, shows a Workspace built with true, gives the Browser 320 px and
// selects the Keys track; TearDown closes menus and then destroys the window before the Workspace.
class BrowserWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        // The Workspace is built with true, yet its dialogs and menus are still shown.
        owned->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        owned->browserWidth = 320;
        owned->resized();
        tests::ui::dispatchPendingMessages();
        // Every track named "Keys" is selected in turn, so the last one wins; when none has that
        // name, nothing is selected here.
        for (std::size_t i = 0; i < owned->documentSession.song().tracks.size(); ++i)
            if (owned->documentSession.song().tracks[i].name == "Keys")
                owned->selectTrack(static_cast<int>(i));
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // The right-click test leaves its menu open, so menus are dismissed before the components
        // they belong to are destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    Workspace::Browser& browser() { return *owned->browser; }

    // Yields nullptr both when the row has no component and when its component is not a PresetRow.
    Workspace::Browser::PresetRow* shownRow(int row)
    {
        return dynamic_cast<Workspace::Browser::PresetRow*>(browser().list.getComponentForRowNumber(row));
    }

    // Pending messages run first so the snapshot shows the latest state; the Browser must be on
    // screen for the image to mean anything.
    void shot(const juce::String& name)
    {
        tests::ui::dispatchPendingMessages();
        EXPECT_TRUE(browser().isShowing());
        EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(browser()), name));
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(BrowserWindowTest, ADoubleClickOnAPreviewButtonTogglesOnceAndTheStarFollowsAClick)
{
    ASSERT_TRUE(browser().isShowing());
    auto* first = shownRow(0);
    ASSERT_NE(first, nullptr);
    // Counted where the row's audition toggle would run: once for the two presses.
    int toggles = 0;
    // The real audition handler is replaced by a counter, so the test counts clicks the button
    // delivers without starting any sound.
    first->previewButton->onClick = [&toggles] { ++toggles; };
    // A double click delivers two presses; only one of them may reach onClick.
    mouse.doubleClick(*first->previewButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(toggles, 1) << "the second press of a double click is not a second toggle";

    auto* second = shownRow(1);
    ASSERT_NE(second, nullptr);
    mouse.click(second->favoriteButton);
    tests::ui::dispatchPendingMessages();
    // The row is fetched again after the click, since its component may have been rebuilt; its
    // preset must be among the favourites exactly once.
    EXPECT_EQ(browser().favoriteIds().count(shownRow(1)->presetId()), 1u);
    EXPECT_TRUE(shownRow(1)->favoriteButton.getToggleState());
    shot("browser-sounds.png");
}

TEST_F(BrowserWindowTest, TheFilesCollectionShowsTheListedFolder)
{
    tests::TemporaryDirectory scratch;
    const auto dir = scratch.path() / "Loops";
    // One folder and five files make six entries, yet the test waits for five rows.
    std::filesystem::create_directories(dir / "Drum kits");
    for (const char* name :
         { "Break 94 bpm.wav", "Pad in A.flac", "Bassline.mid", "Sketch.plv", "readme.txt" })
        tests::writeTestFile(dir / name, "x");
    browser().folder = juce::File(dir.string());
    // The tab's handler is called directly instead of clicking it.
    browser().filesTab.onClick();
    // The Browser's timer takes the listing when the worker has it.
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().getNumRows() == 5; }));
    browser().list.selectRow(1);
    shot("browser-files.png");
}

TEST_F(BrowserWindowTest, ARightClickOnASoundRowOpensItsMenu)
{
    auto* row = shownRow(2);
    ASSERT_NE(row, nullptr);
    // An earlier menu is dismissed so the popup the test later waits for can only be this row's
    // menu.
    juce::PopupMenu::dismissAllActiveMenus();
    // A right press goes to the sound menu, not to the audition.
    mouse.moveTo(*row->previewButton);
    // Both the synthetic mouse and the desktop pointer are put on the button's centre, so the menu
    // opens where the press happens.
    juce::Desktop::setMousePosition(row->previewButton->getScreenBounds().getCentre());
    const auto centre = row->previewButton->getLocalBounds().getCentre().toFloat();
    // A hand-built event: right button held, at the button's local centre, with the button as both
    // target and originator, one click, not dragged.
    const auto event = juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), centre,
        juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, row->previewButton.get(),
        row->previewButton.get(), juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1,
        false);
    // mouseDown and mouseUp are called on the button directly, so the right press reaches it
    // without going through the synthetic mouse.
    row->previewButton->mouseDown(event);
    row->previewButton->mouseUp(event);
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    // No audition target is set: the right press went to the menu instead of a preview.
    EXPECT_TRUE(browser().previewTarget().empty());
    tests::settleDisplay();
    // The menu is a window of its own, so the whole display is photographed instead of a snapshot
    // of the Browser.
    EXPECT_TRUE(tests::photographDisplay("browser-sound-menu.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
