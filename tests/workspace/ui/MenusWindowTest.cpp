// The View menu and the "Track folders" menu in a shown window, each opened by a synthesised click
// (the toolbar's Layout button, a right-click on a folder row) and photographed from the display
// into build/ui-shots/; and a panel floated from the View menu comes up in front.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/Timeline.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

const std::string drumsFolder = "dddddddd-0000-4000-8000-000000000001";

// A right-click at a point of a shown component, with the display's pointer moved there first so
// that a menu opened at the mouse opens at the click.
void rightClick(juce::Component& component, juce::Point<int> position)
{
    juce::Desktop::setMousePosition(component.localPointToGlobal(position));
    juce::ComponentPeer* peer = component.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto inPeer = peer->getComponent().getLocalPoint(&component, position.toFloat());
    auto time = juce::Time::currentTimeMillis() + 1'000;
    const auto send = [&](juce::ModifierKeys modifiers)
    {
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    };
    send({});
    send(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    send({});
}

class MenusWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        owned->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        tests::ui::dispatchPendingMessages();
        desktopWindows = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    void closePopup()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(tests::ui::dispatchUntil(
            [&] {
                return !tests::popupShowing() &&
                       juce::Desktop::getInstance().getNumComponents() == desktopWindows;
            }));
        owned->repaint();
        tests::settleDisplay();
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    int desktopWindows = 0;
};

TEST_F(MenusWindowTest, TheLayoutButtonOpensTheViewMenuAndAFloatedPanelComesToTheFront)
{
    Workspace& workspace = *owned;
    ASSERT_TRUE(workspace.layoutButton.isShowing());
    tests::ui::SyntheticMouse mouse;
    mouse.click(workspace.layoutButton);
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("view-menu.png"));
    closePopup();

    // "Float in its own window" for the Mixer, chosen as the menu's answer delivers it.
    DockPanel& mixer = *workspace.dockPanels[3];
    workspace.performMainMenuCommand(3033);
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(mixer.isFloating());
    EXPECT_TRUE(mixer.floatingWindow->isShowing());
    auto& desktop = juce::Desktop::getInstance();
    EXPECT_EQ(desktop.getComponent(desktop.getNumComponents() - 1), mixer.floatingWindow.get())
        << "the floated panel is the frontmost window";
    const auto entries = tests::menuEntries(workspace.createViewMenu());
    EXPECT_TRUE(tests::menuItem(entries, 3033)->ticked);
    EXPECT_FALSE(tests::menuItem(entries, 3043)->ticked);
    workspace.performMainMenuCommand(3043);
    EXPECT_FALSE(mixer.isFloating());
}

TEST_F(MenusWindowTest, ARightClickOnAFolderRowOpensItsMenuAtThePointer)
{
    Workspace& workspace = *owned;
    const Song& song = workspace.documentSession.song();
    TrackFolderState folders = flatTrackFolderState(song);
    groupTrackFolderItems(folders, song, drumsFolder, "Drums and bass",
                          { { TrackFolderChildKind::track, song.tracks[0].id },
                            { TrackFolderChildKind::track, song.tracks[1].id } });
    ASSERT_TRUE(workspace.documentSession.commitFolderEdit(
        std::move(folders), workspace.documentSession.captureEditContext({}, false), "Set up"));
    workspace.refresh();
    tests::ui::dispatchPendingMessages();

    int folderRow = -1;
    const auto& rows = workspace.timeline->rowLayout.rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].folderId == drumsFolder)
            folderRow = static_cast<int>(i);
    ASSERT_GE(folderRow, 0);
    ASSERT_TRUE(workspace.trackList.isShowing());
    const auto rowArea = workspace.trackList.getRowPosition(folderRow, true);
    rightClick(workspace.trackList, rowArea.getCentre());
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    // The menu opens at the pointer, wherever that is.
    auto* popup = juce::Component::getCurrentlyModalComponent(0);
    ASSERT_NE(popup, nullptr);
    const auto pointer = workspace.trackList.localPointToGlobal(rowArea.getCentre());
    EXPECT_LE(std::abs(popup->getScreenBounds().getX() - pointer.x), 24);
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("track-folders-menu.png"));
    closePopup();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
