// The View commands on a Workspace: the layout and panel commands, zoom and track height within
// their ranges, fitting the arrangement, and the appearance commands that save the layout.

#include "workspace/commands/ViewCommands.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/LayoutFile.h"
#include "workspace/dock/StartPage.h"

#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// ViewCommandsTest sends View commands by id through performViewCommand and checks the Workspace
// fields, sliders and layout file they change. After each test it sets the appearance back to
// dark, because the appearance is process-wide state set through free functions, and a test
// choosing light would otherwise leak into the next. startPageShown treats a start page that was
// never made as hidden. setArrangementEnd commits the explicit end tick as a normal edit and
// checks arrangementEndTick reports it, so fitting reads exactly the end the test chose.
class ViewCommandsTest : public tests::WorkspaceTest
{
protected:
    void TearDown() override { setAppearanceMode(appearanceDark); }

    bool startPageShown(const Workspace& workspace) const
    {
        return workspace.startPage != nullptr && workspace.startPage->isVisible();
    }

    void setArrangementEnd(Workspace& workspace, std::int64_t endTick)
    {
        Song song = workspace.documentSession.song();
        song.explicitEndTick = endTick;
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(song), workspace.documentSession.captureEditContext({}, false), ""));
        ASSERT_EQ(arrangementEndTick(workspace.documentSession.song()), endTick);
    }
};

// The cases fit rounding the end up to whole bars of 3,840 ticks with a floor of one: 3,840 is one
// bar, 3,841 reaches a second, 30,721 needs 9, 65,280 is exactly 17 and 65,281 needs 18; zero and
// negative ends still give one.
TEST(BarsToFitArrangement, CountsEveryBarTheEndReachesAndNeverLessThanOne)
{
    struct Case
    {
        std::int64_t endTick;
        int bars;
    };
    for (const auto& c : { Case { 0, 1 }, Case { -5, 1 }, Case { 1, 1 }, Case { 3'840, 1 }, Case { 3'841, 2 },
                           Case { 30'721, 9 }, Case { 65'280, 17 }, Case { 65'281, 18 } })
        EXPECT_EQ(barsToFitArrangement(c.endTick), c.bars) << "end " << c.endTick;
}

TEST_F(ViewCommandsTest, FittingShowsTheWholeArrangementAtZoomOneFromTheStart)
{
    Workspace workspace { true };
    workspace.setSize(1600, 928);
    setArrangementEnd(workspace, 65'281);
    // Zoom and chooser are moved off their fit values first, without notifications, so the
    // command's resets can be seen.
    workspace.zoomSlider.setValue(3.0, juce::dontSendNotification);
    workspace.barsVisibleChooser.setSelectedId(4, juce::dontSendNotification);

    EXPECT_TRUE(workspace.performViewCommand(3052));
    // 65,281 ticks round up to 18 bars; the chooser then shows "Fit song" with no item id
    // selected.
    EXPECT_EQ(workspace.barsVisible, 18);
    EXPECT_DOUBLE_EQ(workspace.zoomSlider.getValue(), 1.0);
    EXPECT_EQ(workspace.barsVisibleChooser.getSelectedId(), 0);
    EXPECT_EQ(workspace.barsVisibleChooser.getText(), "Fit song");
    EXPECT_EQ(workspace.timelineViewport.getViewPositionX(), 0);

    // One tick shorter lands exactly on 17 bars, and calling fitSong directly gives the same
    // result as the command.
    setArrangementEnd(workspace, 65'280);
    workspace.fitSong();
    EXPECT_EQ(workspace.barsVisible, 17);
}

TEST_F(ViewCommandsTest, ZoomAndTrackHeightStepWithinTheSlidersRanges)
{
    Workspace workspace { true };
    const double startZoom = workspace.zoomSlider.getValue();
    EXPECT_TRUE(workspace.performViewCommand(3053));
    // One step multiplies zoom by about 1.25; compared with a 0.05 tolerance rather than exactly.
    EXPECT_NEAR(workspace.zoomSlider.getValue(), startZoom * 1.25, 0.05);
    // Thirty steps of 1.25 go far past the range, so zoom must stop at the 8.0 maximum; forty
    // steps down must stop at 0.25.
    for (int i = 0; i < 30; ++i)
        workspace.performViewCommand(3053);
    EXPECT_DOUBLE_EQ(workspace.zoomSlider.getValue(), 8.0);
    for (int i = 0; i < 40; ++i)
        workspace.performViewCommand(3054);
    EXPECT_DOUBLE_EQ(workspace.zoomSlider.getValue(), 0.25);

    const double startHeight = workspace.trackHeightSlider.getValue();
    EXPECT_TRUE(workspace.performViewCommand(3055));
    // Track height steps by 8; forty steps, 320 in all, cover the whole span from 48 to 240 either
    // way.
    EXPECT_DOUBLE_EQ(workspace.trackHeightSlider.getValue(), startHeight + 8.0);
    for (int i = 0; i < 40; ++i)
        workspace.performViewCommand(3056);
    EXPECT_DOUBLE_EQ(workspace.trackHeightSlider.getValue(), 48.0);
    for (int i = 0; i < 40; ++i)
        workspace.performViewCommand(3055);
    EXPECT_DOUBLE_EQ(workspace.trackHeightSlider.getValue(), 240.0);
}

TEST_F(ViewCommandsTest, EveryCommandButAppearanceAndHelpHidesTheStartPageEvenAnUnknownOne)
{
    Workspace workspace { true };
    workspace.setSize(1400, 900);
    // The size and showStartPage(true) make sure the page exists and is visible before the
    // commands run.
    workspace.showStartPage(true);
    ASSERT_TRUE(startPageShown(workspace));

    const bool help = workspace.hoverHelpVisible;
    // 3064 toggles hover help and leaves the start page up.
    EXPECT_TRUE(workspace.performViewCommand(3064));
    EXPECT_NE(workspace.hoverHelpVisible, help);
    EXPECT_TRUE(startPageShown(workspace)) << "hover help keeps the start page up";

    // 3007 is expected to return false yet still hide the start page.
    EXPECT_FALSE(workspace.performViewCommand(3007));
    EXPECT_FALSE(startPageShown(workspace)) << "hidden before the id is looked at";

    // Shown again so the next command's hiding can be seen.
    workspace.showStartPage(true);
    const bool graph = workspace.tempoGraphVisible;
    EXPECT_TRUE(workspace.performViewCommand(3050));
    EXPECT_NE(workspace.tempoGraphVisible, graph);
    EXPECT_FALSE(startPageShown(workspace));
    // 3099 and 3048 are expected to report unhandled.
    EXPECT_FALSE(workspace.performViewCommand(3099));
    EXPECT_FALSE(workspace.performViewCommand(3048));
}

TEST_F(ViewCommandsTest, LayoutAndPanelCommandsShowHideAndToggle)
{
    Workspace workspace { true };
    workspace.setSize(1400, 900);
    workspace.showStartPage(false);

    // 3001 hides both the browser and the editor.
    EXPECT_TRUE(workspace.performViewCommand(3001));
    EXPECT_FALSE(workspace.browserVisible);
    EXPECT_FALSE(workspace.editorVisible);

    // 3005 toggles the browser each time it is sent.
    EXPECT_TRUE(workspace.performViewCommand(3005));
    EXPECT_TRUE(workspace.browserVisible);
    EXPECT_TRUE(workspace.performViewCommand(3005));
    EXPECT_FALSE(workspace.browserVisible);

    // 3013 sets editor mode 3 and shows panel 3; 3004 then toggles that panel and 3023 hides it.
    EXPECT_TRUE(workspace.performViewCommand(3013));
    EXPECT_EQ(workspace.editorMode, 3);
    EXPECT_TRUE(workspace.editorVisible);
    EXPECT_TRUE(workspace.isPanelVisible(3));
    EXPECT_TRUE(workspace.performViewCommand(3004));
    EXPECT_FALSE(workspace.isPanelVisible(3));
    EXPECT_TRUE(workspace.performViewCommand(3004));
    EXPECT_TRUE(workspace.isPanelVisible(3));
    EXPECT_TRUE(workspace.performViewCommand(3023));
    EXPECT_FALSE(workspace.isPanelVisible(3));

    EXPECT_TRUE(workspace.performViewCommand(3010));
    EXPECT_TRUE(workspace.browserVisible);

    // Width and fraction are moved off their defaults so the reset by 3003 shows: browser 232
    // wide, timeline 0.55, editor mode 1, both panels visible.
    workspace.browserWidth = 300;
    workspace.timelineFraction = 0.3f;
    EXPECT_TRUE(workspace.performViewCommand(3003));
    EXPECT_EQ(workspace.browserWidth, 232);
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.55f);
    EXPECT_EQ(workspace.editorMode, 1);
    EXPECT_TRUE(workspace.browserVisible);
    EXPECT_TRUE(workspace.editorVisible);

    int fullScreenCalls = 0;
    // With no onToggleFullScreen hook the command still reports handled; once a hook is set, one
    // command calls it once.
    EXPECT_TRUE(workspace.performViewCommand(3006)) << "no hook installed";
    workspace.onToggleFullScreen = [&fullScreenCalls] { ++fullScreenCalls; };
    EXPECT_TRUE(workspace.performViewCommand(3006));
    EXPECT_EQ(fullScreenCalls, 1);
}

TEST_F(ViewCommandsTest, ChoosingAnAppearanceSavesTheLayoutAtOnce)
{
    // The layout file is read back while the Workspace is still open, so the save must happen on
    // the command itself.
    const juce::File file = workspaceLayoutFile();
    Workspace workspace { false };
    workspace.showStartPage(true);
    const bool contrast = workspace.increaseContrast;

    // 3061 sets the light appearance and saves the layout, and the start page stays up.
    EXPECT_TRUE(workspace.performViewCommand(3061));
    EXPECT_EQ(appearanceMode(), appearanceLight);
    auto saved = readWorkspaceLayout(file);
    ASSERT_TRUE(saved.has_value()) << "written before the Workspace closes";
    EXPECT_EQ(saved->appearance, appearanceLight);
    EXPECT_TRUE(startPageShown(workspace));

    // 3063 flips contrast, and the process-wide isIncreasedContrast follows the Workspace field.
    EXPECT_TRUE(workspace.performViewCommand(3063));
    EXPECT_NE(workspace.increaseContrast, contrast);
    EXPECT_EQ(isIncreasedContrast(), workspace.increaseContrast);

    // 3060 returns to dark and saves again, so the file follows each choice.
    EXPECT_TRUE(workspace.performViewCommand(3060));
    EXPECT_EQ(appearanceMode(), appearanceDark);
    saved = readWorkspaceLayout(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->appearance, appearanceDark);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
