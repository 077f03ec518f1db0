// Dock panels floating in windows of their own and docking back, the dividers dragged, the start
// page over the work area, and the layout surviving a restart: on a virtual display, driven by
// the shared synthesised mouse, with snapshots in build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/LayoutFile.h"
#include "workspace/dock/StartPage.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

#include "support/ui/UiTesting.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Each test either builds a Workspace of its own on the stack or calls show(), which leaves it in
// owned and its window in window. SetUp stops the test at once when requireDisplay reports a fatal
// failure, so none of these tests runs without a display.
class WorkspaceDockWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    // Messages queued during the test are handled first, while the components they may address
    // still exist. The window is then released before the Workspace, because it was built on a
    // reference to that Workspace.
    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    // A Workspace in a shown window, the start page closed unless asked otherwise.
    Workspace& show(bool headless = true)
    {
        // The flag goes straight to the Workspace constructor. The window shows this Workspace and
        // takes its theme.
        owned = std::make_unique<Workspace>(headless);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        // The test waits for the Workspace's job and then drains the message queue, so it begins
        // from a settled layout rather than one still being built.
        waitForWorkspaceJob(*owned);
        tests::ui::dispatchPendingMessages();
        return *owned;
    }

    // This gives the usable area of the display that holds the given bounds. Floating windows must
    // be clamped to that area, so the clamping cases below work out their expected rectangles from
    // it.
    static juce::Rectangle<int> userArea(juce::Rectangle<int> bounds)
    {
        return juce::Desktop::getInstance().getDisplays().getDisplayForRect(bounds)->userArea;
    }

    // The layout file sits under the test base's configuration folder. A non-headless Workspace
    // reads this file when built, and the restart tests read it back or write it by hand.
    juce::File layoutFile() const
    {
        return juce::File(juce::String(configFolder().string()))
            .getChildFile("Quillvane/WorkspaceLayout.json");
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

// The index is not checked. The tests below use 0 for the browser, 1 for the Piano roll and 3 for
// the Mixer.
DockPanel& panelOf(Workspace& workspace, int index)
{
    return *workspace.dockPanels[static_cast<std::size_t>(index)];
}

TEST_F(WorkspaceDockWindowTest, PanelsFloatCentredOnTheWorkspaceAndStayInsideTheUserArea)
{
    // Not on screen itself, the Workspace occupies (0, 0, 1600, 928) in screen terms.
    Workspace workspace(true);
    // A 1600 by 928 area has its centre at (800, 464).
    ASSERT_EQ(workspace.getScreenBounds(), juce::Rectangle<int>(0, 0, 1600, 928));
    const auto area = userArea(workspace.getScreenBounds());

    workspace.floatPanel(3, true);
    DockPanel& mixer = panelOf(workspace, 3);
    ASSERT_TRUE(mixer.isFloating());
    EXPECT_FALSE(workspace.startPage->isVisible());
    // The Mixer floats centred on the Workspace: x = (1600 - 860) / 2 = 370 and y = (928 - 500) /
    // 2 = 214.
    EXPECT_EQ(mixer.floatingWindow->getBounds(), juce::Rectangle<int>(370, 214, 860, 500));
    EXPECT_TRUE(mixer.floatingWindow->isVisible());
    EXPECT_TRUE(mixer.floatingWindow->isUsingNativeTitleBar());
    EXPECT_EQ(mixer.floatButton.getButtonText(), "Dock");
    EXPECT_EQ(mixer.floatingWindow->getName(), "Mixer");

    workspace.floatPanel(0, true);
    // The browser is narrower, so x = (1600 - 320) / 2 = 640, with the same y.
    EXPECT_EQ(panelOf(workspace, 0).floatingWindow->getBounds(), juce::Rectangle<int>(640, 214, 320, 500));
    // Floating the browser does not count as hiding it.
    EXPECT_TRUE(workspace.browserVisible);

    // Moved by the user, docked and floated again: where it was.
    mixer.floatingWindow->setBounds(100, 120, 900, 520);
    // Docking it again puts the panel back as a child of the Workspace, and the button text turns
    // back to "Float".
    workspace.floatPanel(3, false);
    EXPECT_FALSE(mixer.isFloating());
    EXPECT_EQ(mixer.getParentComponent(), &workspace);
    EXPECT_EQ(mixer.floatButton.getButtonText(), "Float");
    workspace.floatPanel(3, true);
    EXPECT_EQ(mixer.floatingWindow->getBounds(), juce::Rectangle<int>(100, 120, 900, 520));

    // Remembered bounds off the screen or wider than it come back inside.
    struct Case
    {
        juce::Rectangle<int> remembered;
        juce::Rectangle<int> expected;
    };
    // Case by case: a left edge off the screen moves to the area's left; a width greater than the
    // area shrinks to the area's width; a window hanging past the right and bottom moves back
    // until its edges meet the area's; coordinates near the int maximum, where x + 860 would
    // overflow, still land in the bottom-right corner.
    for (const auto& c : { Case { { -500, 100, 860, 500 }, { area.getX(), 100, 860, 500 } },
                           Case { { 10, 20, 3000, 500 }, { area.getX(), 20, area.getWidth(), 500 } },
                           Case { { area.getRight() - 100, area.getBottom() - 50, 860, 500 },
                                  { area.getRight() - 860, area.getBottom() - 500, 860, 500 } },
                           Case { { 2'147'483'000, 2'147'483'000, 860, 500 },
                                  { area.getRight() - 860, area.getBottom() - 500, 860, 500 } } })
    {
        // The panel is docked first, so that the remembered bounds set by hand are the ones used
        // when it floats again.
        workspace.floatPanel(3, false);
        mixer.floatingBounds = c.remembered;
        workspace.floatPanel(3, true);
        EXPECT_EQ(mixer.floatingWindow->getBounds(), c.expected) << c.remembered.toString();
        EXPECT_LE(mixer.floatingWindow->getWidth(), 1920);
    }
}

TEST_F(WorkspaceDockWindowTest, FloatingTheCurrentEditorHidesItBelowTheTimelineAndDockingShowsIt)
{
    Workspace workspace(true);
    workspace.setEditorPanel(1);
    // The Piano roll view generation is bumped once when the shown editor floats away and once
    // when it docks back. It is not bumped while another panel is chosen as editor.
    const auto generation = workspace.pianoViewGeneration;
    workspace.floatPanel(1, true);
    EXPECT_FALSE(workspace.editorVisible);
    EXPECT_FALSE(workspace.editorDivider.isVisible());
    EXPECT_EQ(workspace.pianoViewGeneration, generation + 1);
    EXPECT_TRUE(workspace.isPanelVisible(1));

    workspace.setEditorPanel(4);
    EXPECT_EQ(workspace.pianoViewGeneration, generation + 1) << "the Piano roll floats";
    workspace.floatPanel(1, false);
    // Docking the Piano roll makes it the editor again, even though panel 4 was chosen in the
    // meantime.
    EXPECT_EQ(workspace.editorMode, 1);
    EXPECT_TRUE(workspace.editorVisible);
    EXPECT_EQ(workspace.pianoViewGeneration, generation + 2);

    // Hiding a floating browser hides its window and keeps browserVisible; View shows the same one.
    workspace.floatPanel(0, true);
    // The raw pointer is kept so the test can show that View reuses this same window instead of
    // making a new one.
    auto* browserWindow = panelOf(workspace, 0).floatingWindow.get();
    panelOf(workspace, 0).hideButton.onClick();
    EXPECT_FALSE(browserWindow->isVisible());
    EXPECT_TRUE(workspace.browserVisible);
    EXPECT_FALSE(workspace.isPanelVisible(0));
    workspace.showPanel(0, true);
    EXPECT_EQ(panelOf(workspace, 0).floatingWindow.get(), browserWindow);
    EXPECT_TRUE(browserWindow->isVisible());
    // The window's close button hides it the same way.
    browserWindow->closeButtonPressed();
    EXPECT_FALSE(browserWindow->isVisible());

    // Preset 3 docks every window and shows the browser and the Piano roll only.
    workspace.floatPanel(6, true);
    workspace.applyLayoutPreset(3);
    // Only panels 0 and 1, the browser and the Piano roll, may be visible after the preset.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE(panelOf(workspace, i).isFloating()) << i;
        EXPECT_EQ(workspace.isPanelVisible(i), i <= 1) << i;
    }
}

TEST_F(WorkspaceDockWindowTest, FloatAndDockButtonsAndTheDividersAnswerTheMouse)
{
    Workspace& workspace = show();
    workspace.showStartPage(false);
    workspace.setEditorPanel(3);
    DockPanel& mixer = panelOf(workspace, 3);
    ASSERT_TRUE(mixer.isShowing());

    // Clicks go through the synthesised mouse, so floating and docking happen by way of the
    // message loop. The test therefore polls with dispatchUntil instead of checking at once.
    mouse.click(mixer.floatButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return mixer.isFloating(); }));
    EXPECT_FALSE(workspace.editorVisible);
    // Once the new window has been made, it may take more messages before it is actually showing.
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return mixer.isShowing(); }));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(mixer), "floating-mixer.png"));

    mouse.click(mixer.floatButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return !mixer.isFloating(); }));
    EXPECT_TRUE(workspace.editorVisible);
    EXPECT_EQ(workspace.editorMode, 3);
    EXPECT_TRUE(mixer.isShowing());

    mouse.click(mixer.hideButton);
    EXPECT_FALSE(workspace.editorVisible);
    workspace.setEditorPanel(3);

    // The browser divider: right of the limit gives the limit, left of 200 gives 200.
    WorkspaceDivider& browserDivider = workspace.browserDivider;
    // The target is given in Workspace coordinates and turned into divider-local ones by
    // subtracting the divider's position. The press starts at the divider's centre.
    const auto dragDividerTo = [&](WorkspaceDivider& divider, juce::Point<int> inWorkspace)
    {
        const auto start = tests::ui::SyntheticMouse::centreOf(divider);
        mouse.press(divider, start);
        mouse.dragTo(divider, (inWorkspace - divider.getPosition()).toFloat());
        mouse.release(divider, (inWorkspace - divider.getPosition()).toFloat());
        tests::ui::dispatchPendingMessages();
    };
    // A drag to x = 500 overshoots the limit and gives 380. A drag to 100 stops at the minimum of
    // 200. A drag to 290 lies between the two and is kept.
    dragDividerTo(browserDivider, { 500, 300 });
    EXPECT_EQ(workspace.browserWidth, 380);
    EXPECT_EQ(panelOf(workspace, 0).getWidth(), 380);
    dragDividerTo(browserDivider, { 100, 300 });
    EXPECT_EQ(workspace.browserWidth, 200);
    dragDividerTo(browserDivider, { 290, 300 });
    EXPECT_EQ(workspace.browserWidth, 290);
    // A double-click puts the browser back at its default width of 232.
    mouse.doubleClick(browserDivider);
    EXPECT_EQ(workspace.browserWidth, 232);

    WorkspaceDivider& editorDivider = workspace.editorDivider;
    ASSERT_TRUE(editorDivider.isShowing());
    const auto split = workspace.editorSplitArea;
    // A drag 40 px above the split area stops at 0.15 and one 40 px below stops at 0.85. A drop at
    // two fifths of the height gives about 0.4, with 0.01 allowed for whole-pixel positions.
    dragDividerTo(editorDivider, { split.getCentreX(), split.getY() - 40 });
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.15f);
    dragDividerTo(editorDivider, { split.getCentreX(), split.getBottom() + 40 });
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.85f);
    dragDividerTo(editorDivider, { split.getCentreX(), split.getY() + split.getHeight() * 2 / 5 });
    EXPECT_NEAR(workspace.timelineFraction, 0.4f, 0.01f);
    mouse.doubleClick(editorDivider);
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.5f);
}

TEST_F(WorkspaceDockWindowTest, TheStartPageHidesFloatingWindowsAndBringsThemBack)
{
    Workspace& workspace = show();
    EXPECT_TRUE(workspace.startPage->isShowing());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "start-page.png"));

    workspace.floatPanel(3, true);
    workspace.floatPanel(0, true);
    auto* mixerWindow = panelOf(workspace, 3).floatingWindow.get();
    auto* browserWindow = panelOf(workspace, 0).floatingWindow.get();
    // Panel 5 floats but is hidden by hand before the start page opens. The start page must not
    // record it, and so must not bring it back.
    workspace.floatPanel(5, true);
    panelOf(workspace, 5).floatingWindow->setVisible(false);

    workspace.showStartPage(true);
    EXPECT_FALSE(mixerWindow->isVisible());
    EXPECT_FALSE(browserWindow->isVisible());
    EXPECT_TRUE(workspace.panelsHiddenByStartPage[3]);
    EXPECT_TRUE(workspace.panelsHiddenByStartPage[0]);
    EXPECT_FALSE(workspace.panelsHiddenByStartPage[5]) << "it was hidden already";

    // The browser is docked while the start page is up. Continuing must then leave it docked
    // instead of floating it again, and it clears every hidden-by-start-page flag.
    panelOf(workspace, 0).setFloating(false, {});
    workspace.startPage->content.continueButton.onClick();
    EXPECT_TRUE(mixerWindow->isVisible());
    EXPECT_FALSE(panelOf(workspace, 0).isFloating());
    EXPECT_FALSE(panelOf(workspace, 5).floatingWindow->isVisible());
    for (bool hidden : workspace.panelsHiddenByStartPage)
        EXPECT_FALSE(hidden);
}

TEST_F(WorkspaceDockWindowTest, TheLayoutLooksRightAtTwoWindowSizes)
{
    Workspace& workspace = show();
    workspace.showStartPage(false);
    workspace.setEditorPanel(1);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "layout-1600x928.png"));

    // The outer window's height includes its title bar, so the content comes to 1100 by 700 to
    // match the Workspace size set next.
    window->getWindow().setSize(1100, 700 + window->getWindow().getTitleBarHeight());
    workspace.setSize(1100, 700);
    workspace.setEditorPanel(5);
    tests::ui::dispatchPendingMessages();
    // Even at the narrower width the button keeps its full label.
    EXPECT_EQ(workspace.quickTakeButton.getButtonText(), "Quick take");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "layout-1100x700.png"));
}

// Track names must stay readable when the appearance changes under rows made for the other one.
TEST_F(WorkspaceDockWindowTest, TrackNamesStayLegibleAcrossAnAppearanceChange)
{
    Workspace& workspace = show();
    workspace.showStartPage(false);
    workspace.setEditorPanel(1);
    tests::ui::dispatchPendingMessages();

    // Light mode runs first, so the rows are then checked again after they have been made under
    // the other mode.
    for (const int mode : { appearanceLight, appearanceDark })
    {
        setAppearanceMode(mode);
        // The Workspace only takes up the mode after this call.
        workspace.checkSystemAppearance();
        tests::ui::dispatchPendingMessages();
        if (mode == appearanceLight)
        {
            EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "layout-light-1600x928.png"));
        }
        int rows = 0;
        for (int row = 0; row < workspace.getNumRows(); ++row)
        {
            // Row numbers with no TrackRow component are skipped. Requiring more than 3 checked
            // rows keeps the test from passing on an empty list.
            auto* header =
                dynamic_cast<Workspace::TrackRow*>(workspace.trackList.getComponentForRowNumber(row));
            if (header == nullptr)
                continue;
            ++rows;
            // The row paints the panel colour, or the selection colour for the selected track,
            // behind its flat name button.
            const bool selected = header->trackIndex() == workspace.selectedTrackIndex;
            const auto behind = paletteColour(selected ? palette::selection : palette::panel);
            const auto text = header->nameButton.findColour(juce::TextButton::textColourOffId);
            // The alpha byte is masked off so that only RGB is compared with the palette colour.
            EXPECT_EQ(header->nameButton.findColour(juce::TextButton::buttonColourId).getARGB() & 0xFFFFFFu,
                      behind)
                << "mode " << mode << ", " << header->nameButton.getButtonText();
            // 4.5:1 is the WCAG AA minimum contrast for normal text.
            EXPECT_GE(contrastRatio(text.getARGB() & 0xFFFFFFu, behind), 4.5)
                << "mode " << mode << ", " << header->nameButton.getButtonText();
        }
        EXPECT_GT(rows, 3);
    }
}

TEST_F(WorkspaceDockWindowTest, AFloatingPanelAndTheBrowserWidthSurviveARestart)
{
    juce::Rectangle<int> mixerBounds;
    {
        // This Workspace is not headless, so it writes its layout to the file when it is destroyed
        // at the end of this block. The file is read back below.
        Workspace workspace(false);
        workspace.floatPanel(3, true);
        panelOf(workspace, 3).floatingWindow->setBounds(200, 150, 900, 540);
        mixerBounds = panelOf(workspace, 3).floatingWindow->getBounds();
        workspace.browserWidth = 300;
        // Saved while the start page hides the window: it counts as visible.
        workspace.showStartPage(true);
        EXPECT_FALSE(panelOf(workspace, 3).floatingWindow->isVisible());
    }
    const auto saved = readWorkspaceLayout(layoutFile());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->panels[3].floating);
    // A window hidden only by the start page is saved as visible.
    EXPECT_TRUE(saved->panels[3].visible);

    // The restarted Workspace opens with the start page, so the floating Mixer stays hidden until
    // the page is closed. The window then reappears with its saved bounds, and the browser
    // reappears at its saved width.
    Workspace workspace(false);
    EXPECT_TRUE(workspace.startPage->isVisible());
    ASSERT_TRUE(panelOf(workspace, 3).isFloating());
    EXPECT_FALSE(panelOf(workspace, 3).floatingWindow->isVisible());
    workspace.showStartPage(false);
    EXPECT_TRUE(panelOf(workspace, 3).floatingWindow->isVisible());
    EXPECT_EQ(panelOf(workspace, 3).floatingWindow->getBounds(), mixerBounds);
    EXPECT_EQ(workspace.browserWidth, 300);
    EXPECT_EQ(panelOf(workspace, 0).getWidth(), 300);
}

TEST_F(WorkspaceDockWindowTest, AFloatingPanelSavedWithoutBoundsReopensCentred)
{
    // The file is written by hand: panels 0 to 2 are empty objects, and panel 3 floats with
    // zero-sized bounds.
    ASSERT_TRUE(layoutFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(layoutFile().replaceWithText(
        R"({"panels": [{}, {}, {}, {"floating": true, "visible": true, "bounds": "0 0 0 0"}]})"));
    Workspace workspace(false);
    ASSERT_TRUE(panelOf(workspace, 3).isFloating());
    // With zero-sized bounds the panel gets the default centred rectangle, the same (370, 214,
    // 860, 500) computed in the first test.
    EXPECT_EQ(panelOf(workspace, 3).floatingWindow->getBounds(), juce::Rectangle<int>(370, 214, 860, 500));
    // Restoring the window behind the start page records it, so that continuing shows it again.
    EXPECT_TRUE(workspace.panelsHiddenByStartPage[3]);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
